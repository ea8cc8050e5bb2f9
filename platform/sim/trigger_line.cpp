#include "trigger_line.h"

#include <algorithm>
#include <utility>

namespace sim {

std::size_t TriggerLine::Subscribe(Listener listener, std::function<bool()> hears_falling)
{
    listeners_.push_back(std::move(listener));
    hears_falling_.push_back(std::move(hears_falling));
    falling_heard_.push_back(false);
    return listeners_.size() - 1U;
}

void TriggerLine::AuditHeard() const
{
    for (std::size_t k = 0; k < listeners_.size(); ++k) {
        if (falling_heard_[k] != hears_falling_[k]()) {
            KeptValueStale("trigger line's falling edges heard");
        }
    }
}

void TriggerLine::HearFalling(std::size_t number)
{
    falling_heard_.at(number) = hears_falling_.at(number)();
    if (source_) {
        source_(std::find(falling_heard_.begin(), falling_heard_.end(), true) !=
                falling_heard_.end());
    }
}

void TriggerLine::SetHeardListener(std::function<void(bool heard)> source)
{
    source_ = std::move(source);
}

}  // namespace sim
