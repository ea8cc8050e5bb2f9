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
    static constexpr Ticks kNever = std::numeric_limits<Ticks>::max();

    enum class Kind : uint8_t {
        kBoard,    // a board model's; dropped by the reset that starts the firmware
        kOutside,  // the bench's or the console wire's; kept by that reset
        kLook,     // the bench looking, changing nothing the program reads; kept too
    };

    // `owner`: the model a board event belongs to, told when the event is taken (see
    // Model::EventDone); null for the others.
    void Push(Ticks at, EventAction&& action, Kind kind, Model* owner = nullptr)
    {
        std::vector<Event>& list = kind == Kind::kLook ? looks_ : changes_;
        list.emplace_back(at, next_sequence_++, std::move(action), owner, kind == Kind::kBoard);
        // The new event is the last pushed: it goes after every event due later than it
        // and before every other. Most are due soonest, so it seldom moves.
        for (std::size_t place = list.size() - 1U; place > 0U && list[place - 1U].at <= at;
             --place) {
            std::swap(list[place - 1U], list[place]);
        }
        next_time_ = std::min(next_time_, at);
    }
    bool Empty() const { return changes_.empty() && looks_.empty(); }
    // Time of the earliest event, kNever if none is scheduled. Kept up to date, since
    // every register access asks it.
    Ticks NextTime() const { return next_time_; }
    // Time of the earliest event that is not a look, kNever if none is scheduled.
    Ticks NextChangeTime() const { return changes_.empty() ? kNever : changes_.back().at; }
    struct Taken {
        EventAction action;
        Model* owner;
    };
    // Removes the earliest event and hands it over; the queue must not be empty.
    Taken Pop()
    {
        std::vector<Event>& list = NextIsLook() ? looks_ : changes_;
        Event& next = list.back();
        Taken taken{std::move(next.action), next.owner};
        list.pop_back();
        UpdateNextTime();
        return taken;
    }
    void Clear();
    void ClearBoardEvents();

private:
    // Each list keeps its events sorted, the earliest last: a few are pending at a time,
    // so placing one is a short walk and taking the earliest costs nothing.
    struct Event {
        Event(Ticks due, uint64_t order, EventAction&& what, Model* model, bool of_board)
            : at(due), sequence(order), action(std::move(what)), owner(model), board(of_board)
        {
        }
        Ticks at;
        uint64_t sequence;
        EventAction action;
        Model* owner;
        bool board;  // dropped by the reset that starts the firmware
    };
    // True if the earliest event is a look: the earlier of the two lists' earliest, the
    // first pushed among those due at the same time.
    bool NextIsLook() const
    {
        if (looks_.empty()) {
            return false;
        }
        if (changes_.empty()) {
            return true;
        }
        const Event& change = changes_.back();
        const Event& look = looks_.back();
        return change.at != look.at ? look.at < change.at : look.sequence < change.sequence;
    }
    void UpdateNextTime()
    {
        next_time_ = std::min(changes_.empty() ? kNever : changes_.back().at,
                              looks_.empty() ? kNever : looks_.back().at);
    }

    std::vector<Event> changes_;  // board and outside events
    std::vector<Event> looks_;
    uint64_t next_sequence_ = 0;
    Ticks next_time_ = kNever;
};

}  // namespace sim
