#include "event_queue.h"

#include <vector>

namespace sim {

void EventQueue::RunNext()
{
    std::vector<Event>& list = NextIsLook() ? looks_ : changes_;
    Event& next = list.back();
    EventAction action;
    action.TakeOver(next.action);
    Model* const owner = next.owner;
    list.pop_back();
    UpdateNextTime();
    if (owner != nullptr) {
        owner->EventDone();
    }
    action.RunOnce();
}

void EventQueue::Clear()
{
    changes_.clear();
    looks_.clear();
    next_time_ = kNever;
}

void EventQueue::ClearBoardEvents()
{
    std::erase_if(changes_, [](const Event& event) { return event.board; });
    UpdateNextTime();
}

}  // namespace sim
