// Scheduled events of the simulated board, in time order and first in, first out among
// events due at the same time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/board.h"

namespace sim {

class EventQueue {
public:
    // `outside`: an event of the bench or the console wire, not of a board model; a reset
    // that starts the firmware keeps those.
    void Push(Ticks at, std::function<void()> action, bool outside);
    bool Empty() const { return heap_.empty(); }
    // Time of the earliest event; the queue must not be empty.
    Ticks NextTime() const { return heap_.front().at; }
    // Removes the earliest event and hands it over.
    std::function<void()> Pop();
    void Clear();
    void ClearBoardEvents();

private:
    struct Event {
        Ticks at;
        uint64_t sequence;
        std::function<void()> action;
        bool outside;
    };
    static bool Later(const Event& a, const Event& b);

    std::vector<Event> heap_;
    uint64_t next_sequence_ = 0;
};

}  // namespace sim
