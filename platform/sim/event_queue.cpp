#include "event_queue.h"

#include <algorithm>
#include <utility>

namespace sim {

void EventQueue::Push(Ticks at, EventAction&& action, Kind kind, Model* owner)
{
    uint32_t slot = 0U;
    if (free_slots_.empty()) {
        slot = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    } else {
        slot = free_slots_.back();
        free_slots_.pop_back();
    }
    Slot& target = slots_[slot];
    target.action = std::move(action);
    target.owner = owner;
    target.board = kind == Kind::kBoard;
    Insert(kind == Kind::kLook ? looks_ : changes_, Key{at, next_sequence_++, slot});
    next_time_ = std::min(next_time_, at);
}

void EventQueue::Insert(std::vector<Key>& list, const Key& key)
{
    // Later keys first. The new key is the last pushed, so it goes after every key due
    // later than it and before every other; most events are due soon, so the walk from
    // the earliest end is short.
    list.push_back(key);
    std::size_t place = list.size() - 1U;
    while (place > 0U && list[place - 1U].at <= key.at) {
        list[place] = list[place - 1U];
        --place;
    }
    list[place] = key;
}

bool EventQueue::NextIsLook() const
{
    if (looks_.empty()) {
        return false;
    }
    return changes_.empty() || Later{}(changes_.back(), looks_.back());
}

void EventQueue::Release(uint32_t slot)
{
    slots_[slot].action = EventAction();
    slots_[slot].owner = nullptr;
    free_slots_.push_back(slot);
}

EventQueue::Taken EventQueue::PopFrom(std::vector<Key>& list)
{
    const uint32_t slot = list.back().slot;
    list.pop_back();
    Taken taken{std::move(slots_[slot].action), slots_[slot].owner};
    slots_[slot].owner = nullptr;
    free_slots_.push_back(slot);
    UpdateNextTime();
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
    slots_.clear();
    free_slots_.clear();
    next_time_ = kNever;
}

void EventQueue::ClearBoardEvents()
{
    std::erase_if(changes_, [this](const Key& key) {
        if (!slots_[key.slot].board) {
            return false;
        }
        Release(key.slot);
        return true;
    });
    UpdateNextTime();
}

}  // namespace sim
