// Scheduled events of the simulated board, in time order and first in, first out among
// events due at the same time: the board models' own, the bench's and the console
// wire's, and the bench's looks, which only read the board and the plant. Looks are kept
// apart, so a wait of the program is timed by the events that can change what it reads:
// what the bench merely looks at never changes when the program sees a change.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "event_action.h"
#include "model.h"
#include "sim/board.h"

namespace sim {

class EventQueue {
public:
    EventQueue() = default;
    // The lists point into their own slots.
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    static constexpr Ticks kNever = std::numeric_limits<Ticks>::max();

    enum class Kind : uint8_t {
        kBoard,    // a board model's; dropped by the reset that starts the firmware
        kOutside,  // the bench's or the console wire's; kept by that reset
        kLook,     // the bench looking, changing nothing the program reads; kept too
    };

    // Adds an event and hands over its action, empty, to be set before anything else is
    // added. `owner`: the model a board event belongs to, told when the event is taken
    // (see Model::EventDone); null for the others.
    EventAction& Add(Ticks at, Kind kind, Model* owner = nullptr)
    {
        List& list = kind == Kind::kLook ? looks_ : changes_;
        if (list.end == list.limit) {
            return AddAfterGrowing(at, kind, owner);
        }
        // The new event is the last added: it goes after every event due later than it
        // and before every other. Most are due soonest, so few step aside.
        Event* const latest = list.first;
        Event* place = list.end++;
        for (; place != latest && (place - 1)->at <= at; --place) {
            place->StepFrom(*(place - 1));
        }
        place->at = at;
        place->sequence = next_sequence_++;
        place->owner = owner;
        place->board = kind == Kind::kBoard;
        // The new event is the earliest only if due sooner (one due as early comes after).
        if (at < next_time_ || next_list_ == nullptr) {
            next_time_ = at;
            next_list_ = &list;
        }
        return place->action;  // an empty slot or moved from: empty either way
    }
    void Push(Ticks at, EventAction&& action, Kind kind, Model* owner = nullptr)
    {
        Add(at, kind, owner) = std::move(action);
    }
    bool Empty() const { return changes_.Empty() && looks_.Empty(); }
    // Time of the earliest event, kNever if none is scheduled. Kept up to date, since
    // every register access asks it.
    Ticks NextTime() const { return next_time_; }
    // Time of the earliest event that is not a look, kNever if none is scheduled.
    Ticks NextChangeTime() const { return changes_.Empty() ? kNever : changes_.Earliest().at; }
    // Removes the earliest event, tells its owner (Model::EventDone) and runs it; the
    // queue must not be empty.
    [[gnu::noinline]] void RunNext();  // apart: the loops that call it keep fewer registers
    void Clear();
    void ClearBoardEvents();

private:
    struct Event {
        // Provided, not defaulted, and without initial values, so an empty slot's bytes
        // are not zeroed first: Add sets each field as the event takes its place.
        Event() {}  // NOLINT(cppcoreguidelines-pro-type-member-init)
        // The event before `other` steps into this place, which holds none (an empty slot
        // or moved from).
        void StepFrom(Event& other) noexcept
        {
            at = other.at;
            sequence = other.sequence;
            action.TakeOver(other.action);
            owner = other.owner;
            board = other.board;
        }
        Ticks at;
        uint64_t sequence;
        EventAction action;
        Model* owner;
        bool board;  // dropped by the reset that starts the firmware
    };
    // Each list keeps its events sorted, the earliest last: a few are pending at a time,
    // so placing one is a short walk and taking the earliest costs nothing. The slots
    // outlive the events: those past the events hold no action, so taking the earliest
    // and adding one neither build nor destroy a slot.
    struct List {
        std::vector<Event> slots;
        Event* first = nullptr;  // slots' start
        Event* end = nullptr;    // past the last event
        Event* limit = nullptr;  // past the last slot
        bool Empty() const { return end == first; }
        const Event& Earliest() const { return *(end - 1); }
        Event& Earliest() { return *(end - 1); }
        void Grow();
        void Clear();
        // Drops the board's events; the others keep their order.
        void DropBoardEvents();
    };
    // Add's way when the list has no empty slot left: apart, so Add's common way keeps no
    // registers for it.
    [[gnu::cold, gnu::noinline]] EventAction& AddAfterGrowing(Ticks at, Kind kind, Model* owner);
    // Finds the earliest event again: the earlier of the two lists' earliest, the first
    // added among those due at the same time.
    void UpdateNext()
    {
        const Event* const change = changes_.Empty() ? nullptr : &changes_.Earliest();
        const Event* const look = looks_.Empty() ? nullptr : &looks_.Earliest();
        if (look != nullptr &&
            (change == nullptr || (change->at != look->at ? look->at < change->at
                                                          : look->sequence < change->sequence))) {
            next_list_ = &looks_;
            next_time_ = look->at;
        } else {
            next_list_ = change != nullptr ? &changes_ : nullptr;
            next_time_ = change != nullptr ? change->at : kNever;
        }
    }

    List changes_;  // board and outside events
    List looks_;
    uint64_t next_sequence_ = 0;
    Ticks next_time_ = kNever;
    List* next_list_ = nullptr;  // the list of the earliest event, null when none is left
};

}  // namespace sim
