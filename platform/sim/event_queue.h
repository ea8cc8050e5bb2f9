// Scheduled events of the simulated board, in time order and first in, first out among
// events due at the same time: the board models' own, the bench's and the console
// wire's, and the bench's looks, which only read the board and the plant. Looks are kept
// apart, so a wait of the program is timed by the events that can change what it reads:
// what the bench merely looks at never changes when the program sees a change.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "event_action.h"
#include "model.h"
#include "sim/board.h"

namespace sim {

class EventQueue {
public:
    static constexpr Ticks kNever = std::numeric_limits<Ticks>::max();

    enum class Kind : uint8_t {
        kBoard,    // a board model's; dropped by the reset that starts the firmware
        kOutside,  // the bench's or the console wire's; kept by that reset
        kLook,     // the bench looking, changing nothing the program reads; kept too
    };

    // `owner`: the model a board event belongs to, told when the event is taken (see
    // Model::EventDone); null for the others.
    void Push(Ticks at, EventAction&& action, Kind kind, Model* owner = nullptr);
    bool Empty() const { return changes_.empty() && looks_.empty(); }
    // Time of the earliest event, kNever if none is scheduled. Kept up to date, since
    // every register access asks it.
    Ticks NextTime() const { return next_time_; }
    // Time of the earliest event that is not a look, kNever if none is scheduled.
    Ticks NextChangeTime() const { return changes_.empty() ? kNever : changes_.back().at; }
    // True if the earliest event is a look.
    bool NextIsLook() const;
    struct Taken {
        EventAction action;
        Model* owner;
    };
    // Removes the earliest event and hands it over; the queue must not be empty.
    Taken Pop();
    void Clear();
    void ClearBoardEvents();

private:
    // Each list keeps small keys sorted, the earliest last: a few events are pending at a
    // time, so an insertion is a short move and taking the earliest costs nothing. The
    // actions stay put in their slots until taken.
    struct Key {
        Ticks at;
        uint64_t sequence;
        uint32_t slot;
    };
    struct Slot {
        EventAction action;
        Model* owner = nullptr;
        bool board = false;
    };
    struct Later {
        bool operator()(const Key& a, const Key& b) const
        {
            return a.at != b.at ? a.at > b.at : a.sequence > b.sequence;
        }
    };
    static void Insert(std::vector<Key>& list, const Key& key);
    Taken PopFrom(std::vector<Key>& list);
    void Release(uint32_t slot);
    void UpdateNextTime()
    {
        next_time_ = std::min(changes_.empty() ? kNever : changes_.back().at,
                              looks_.empty() ? kNever : looks_.back().at);
    }

    std::vector<Key> changes_;  // board and outside events
    std::vector<Key> looks_;
    std::vector<Slot> slots_;
    std::vector<uint32_t> free_slots_;
    uint64_t next_sequence_ = 0;
    Ticks next_time_ = kNever;
};

}  // namespace sim
