#include "event_queue.h"

#include <algorithm>
#include <utility>

namespace sim {

bool EventQueue::Later(const Event& a, const Event& b)
{
    return a.at != b.at ? a.at > b.at : a.sequence > b.sequence;
}

void EventQueue::Push(Ticks at, std::function<void()> action, bool outside)
{
    heap_.push_back(Event{at, next_sequence_++, std::move(action), outside});
    std::push_heap(heap_.begin(), heap_.end(), Later);
}

std::function<void()> EventQueue::Pop()
{
    std::pop_heap(heap_.begin(), heap_.end(), Later);
    std::function<void()> action = std::move(heap_.back().action);
    heap_.pop_back();
    return action;
}

void EventQueue::Clear()
{
    heap_.clear();
}

void EventQueue::ClearBoardEvents()
{
    std::erase_if(heap_, [](const Event& event) { return !event.outside; });
    std::make_heap(heap_.begin(), heap_.end(), Later);
}

}  // namespace sim
