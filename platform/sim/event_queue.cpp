#include "event_queue.h"

#include <vector>

namespace sim {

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
