#include "event_queue.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace sim {

void EventQueue::RunNext()
{
    List& list = *next_list_;
    Event& next = list.Earliest();
    EventAction::Taken action = next.action.Take();
    Model* const owner = next.owner;
    --list.end;
    UpdateNext();
    if (owner != nullptr) {
        owner->EventDone();
    }
    action.RunOnce();
}

void EventQueue::Clear()
{
    changes_.Clear();
    looks_.Clear();
    UpdateNext();
}

void EventQueue::ClearBoardEvents()
{
    changes_.DropBoardEvents();
    UpdateNext();
}

EventAction& EventQueue::AddAfterGrowing(Ticks at, Kind kind, Model* owner)
{
    (kind == Kind::kLook ? looks_ : changes_).Grow();
    return Add(at, kind, owner);
}

void EventQueue::List::Grow()
{
    // Moving the slots moves the events' actions; the new slots are empty.
    const auto count = static_cast<std::size_t>(end - first);
    slots.resize(std::max<std::size_t>(16U, 2U * slots.size()));
    first = slots.data();
    end = first + count;
    limit = first + slots.size();
}

void EventQueue::List::Clear()
{
    for (Event* event = first; event != end; ++event) {
        event->action = EventAction{};
    }
    end = first;
}

void EventQueue::List::DropBoardEvents()
{
    // A kept event steps into a slot a dropped or a moved event has left empty.
    Event* kept = first;
    for (Event* event = first; event != end; ++event) {
        if (event->board) {
            event->action = EventAction{};
        } else {
            if (kept != event) {
                kept->StepFrom(*event);
            }
            ++kept;
        }
    }
    end = kept;
}

}  // namespace sim
