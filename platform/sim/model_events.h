// What the board models need of the board core: scheduling their own events. Events of
// the bench and the console wire go through sim::Schedule and survive the reset that
// starts the firmware; model events do not.
#pragma once

#include <functional>
#include <utility>

#include "event_action.h"

#include "model.h"
#include "sim/board.h"

namespace sim {

// Adds an event of `owner`, which counts as pending until it has run, and hands over its
// action, empty, to be set at once.
EventAction& AddModelEvent(Model& owner, Ticks at);
// Schedules an event of `owner`; the action is built in the queue.
template <class F>
void ScheduleModelEvent(Model& owner, Ticks at, F&& action)
{
    AddModelEvent(owner, at).Emplace(std::forward<F>(action));
}

// The program's register accesses since reset, the one in progress included: a model
// tells a read-modify-write (a write that is the next access after its read) by it.
uint64_t ProgramAccesses();

}  // namespace sim
