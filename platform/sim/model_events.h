// What the board models need of the board core: scheduling their own events. Events of
// the bench and the console wire go through sim::Schedule and survive the reset that
// starts the firmware; model events do not.
#pragma once

#include <functional>
#include <utility>

#include "event_action.h"
#include "event_queue.h"
#include "model.h"
#include "sim/board.h"

namespace sim {

// The board's events, set as the board is built (before any model schedules one): the
// models add theirs there directly, as they do at every timer period.
extern EventQueue* g_board_events;

// Adds an event of `owner`, which counts as pending until it has run, and hands over its
// action, empty, to be set at once.
inline EventAction& AddModelEvent(Model& owner, Ticks at)
{
    owner.EventScheduled();
    return g_board_events->Add(at, EventQueue::Kind::kBoard, &owner);
}
// Schedules an event of `owner`; the action is built in the queue.
template <class F>
void ScheduleModelEvent(Model& owner, Ticks at, F&& action)
{
    AddModelEvent(owner, at).EmplaceInEmpty(std::forward<F>(action));
}

// The program's register accesses since reset, the one in progress included: a model
// tells a read-modify-write (a write that is the next access after its read) by it.
uint64_t ProgramAccesses();

}  // namespace sim
