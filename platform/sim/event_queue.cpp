#include "event_queue.h"

#include <algorithm>
#include <utility>

namespace sim {

bool EventQueue::Later(const Event& a, const Event& b)
{
    return a.at != b.at ? a.at > b.at : a.sequence > b.sequence;
}

void EventQueue::Push(Ticks at, EventAction action, Kind kind, Model* owner)
{
    std::vector<Event>& heap = kind == Kind::kLook ? looks_ : changes_;
    heap.push_back(Event{at, next_sequence_++, std::move(action), owner, kind == Kind::kBoard});
    std::push_heap(heap.begin(), heap.end(), Later);
}

bool EventQueue::NextIsLook() const
{
    if (looks_.empty()) {
        return false;
    }
    return changes_.empty() || Later(changes_.front(), looks_.front());
}

Ticks EventQueue::NextTime() const
{
    return NextIsLook() ? looks_.front().at : changes_.front().at;
}

EventQueue::Taken EventQueue::PopFrom(std::vector<Event>& heap)
{
    std::pop_heap(heap.begin(), heap.end(), Later);
    Taken taken{std::move(heap.back().action), heap.back().owner};
    heap.pop_back();
    return taken;
}

EventQueue::Taken EventQueue::Pop()
{
    return PopFrom(NextIsLook() ? looks_ : changes_);
}

void EventQueue::Clear()
{
    changes_.clear();
    looks_.clear();
}

void EventQueue::ClearBoardEvents()
{
    std::erase_if(changes_, [](const Event& event) { return event.board; });
    std::make_heap(changes_.begin(), changes_.end(), Later);
}

}  // namespace sim
