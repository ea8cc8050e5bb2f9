// The board's event queue alone: the order events run in, what the firmware's start drops,
// and that an action owning something lets it go however its event ends.
#include "event_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using sim::EventQueue;
using Kind = EventQueue::Kind;

void RunAll(EventQueue& queue)
{
    while (!queue.Empty()) {
        queue.RunNext();
    }
}

TEST(EventQueueTest, EventsRunInTimeOrderAndInTheOrderAddedAmongThoseDueTogether)
{
    // More events than the lists first hold, added out of order, looks among them.
    EventQueue queue;
    std::vector<std::string> ran;
    const auto add = [&](sim::Ticks at, Kind kind, const std::string& name) {
        queue.Add(at, kind).EmplaceInEmpty([&ran, name = name.c_str()] { ran.push_back(name); });
    };
    std::vector<std::string> names;
    for (int k = 0; k < 40; ++k) {
        names.push_back("e" + std::to_string(k));
    }
    for (int k = 0; k < 40; ++k) {
        // Due at 30, 20, 10, 0, 30, 20, ...: each time gets ten, in the order added.
        add(static_cast<sim::Ticks>(30 - 10 * (k % 4)), k % 3 == 0 ? Kind::kLook : Kind::kBoard,
            names[static_cast<std::size_t>(k)]);
    }
    EXPECT_EQ(queue.NextTime(), 0U);
    EXPECT_EQ(queue.NextChangeTime(), 0U);  // e7 is a board event due at 0
    RunAll(queue);
    std::vector<std::string> expected;
    for (int first : {3, 2, 1, 0}) {
        for (int k = first; k < 40; k += 4) {
            expected.push_back(names[static_cast<std::size_t>(k)]);
        }
    }
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(queue.NextTime(), EventQueue::kNever);
}

TEST(EventQueueTest, TheFirmwaresStartDropsOnlyTheBoardsEvents)
{
    EventQueue queue;
    std::vector<int> ran;
    for (int k = 0; k < 20; ++k) {
        const Kind kind = k % 2 == 0 ? Kind::kBoard : (k % 4 == 1 ? Kind::kOutside : Kind::kLook);
        queue.Add(static_cast<sim::Ticks>(100 - k), kind).EmplaceInEmpty([&ran, k] {
            ran.push_back(k);
        });
    }
    queue.ClearBoardEvents();
    EXPECT_EQ(queue.NextTime(), 100U - 19U);
    EXPECT_EQ(queue.NextChangeTime(), 100U - 17U);
    RunAll(queue);
    EXPECT_EQ(ran, (std::vector<int>{19, 17, 15, 13, 11, 9, 7, 5, 3, 1}));
}

TEST(EventQueueTest, AnActionThatOwnsSomethingLetsItGoWhenRunOrDropped)
{
    // A shared_ptr capture is no plain value: the action keeps it apart and must release it
    // whichever way its event ends (the sanitizer build also sees a leak).
    const auto owned = std::make_shared<int>(7);
    int seen = 0;
    {
        EventQueue queue;
        for (int k = 0; k < 24; ++k) {
            const Kind kind =
                k % 3 == 0 ? Kind::kBoard : (k % 3 == 1 ? Kind::kOutside : Kind::kLook);
            queue.Add(static_cast<sim::Ticks>(k % 5), kind).EmplaceInEmpty([owned, &seen] {
                seen += *owned;
            });
        }
        EXPECT_EQ(owned.use_count(), 25);
        queue.RunNext();
        EXPECT_EQ(seen, 7);
        EXPECT_EQ(owned.use_count(), 24);
        queue.ClearBoardEvents();
        EXPECT_EQ(owned.use_count(), 17);  // eight board events, one of them run
        queue.Clear();
        EXPECT_EQ(owned.use_count(), 1);
        for (int k = 0; k < 3; ++k) {
            queue.Add(5U, Kind::kOutside).EmplaceInEmpty([owned] {});
        }
    }
    EXPECT_EQ(owned.use_count(), 1);  // the queue's end drops what is left
}

}  // namespace
