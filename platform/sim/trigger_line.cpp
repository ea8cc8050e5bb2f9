#include "trigger_line.h"

#include <algorithm>
#include <utility>

namespace sim {

std::size_t TriggerLine::Subscribe(Listener listener)
{
    listeners_.push_back(std::move(listener));
    falling_heard_.push_back(false);
    return listeners_.size() - 1U;
}

void TriggerLine::HearFalling(std::size_t number, bool heard)
{
    falling_heard_.at(number) = heard;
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
