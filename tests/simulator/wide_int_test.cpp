// The products of virtual time and clock rates: exact on both sides of the point where
// a * b no longer fits in 64 bits.
#include "wide_int.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

uint64_t WideDown(uint64_t a, uint64_t b, uint64_t c)
{
    return static_cast<uint64_t>(static_cast<Uint128>(a) * b / c);
}

uint64_t WideUp(uint64_t a, uint64_t b, uint64_t c)
{
    return static_cast<uint64_t>((static_cast<Uint128>(a) * b + c - 1U) / c);
}

TEST(WideIntTest, MulDivRoundsDownAndUpExactlyAcrossTheSixtyFourBitLimit)
{
    constexpr uint64_t kTicks = 1'360'000'000U;  // the board's ticks per second
    constexpr uint64_t kClock = 170'000'000U;
    // a * kClock on both sides of 2^64, and a * b that fits where a * b + c - 1 does not.
    constexpr uint64_t kLimit = UINT64_MAX / kClock;
    const struct {
        uint64_t a;
        uint64_t b;
        uint64_t c;
    } cases[] = {
        {0U, kClock, kTicks},
        {1U, kClock, kTicks},
        {kTicks - 1U, kClock, kTicks},
        {kLimit - 1U, kClock, kTicks},
        {kLimit, kClock, kTicks},
        {kLimit + 1U, kClock, kTicks},
        {UINT64_MAX, kClock, kTicks},
        {UINT64_MAX, 1U, 3U},
        {UINT64_MAX / 2U, 2U, 7U},  // a * b = 2^64 - 2: only a * b + c - 1 overflows
        {12345U, 0U, 9U},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sim::MulDiv(c.a, c.b, c.c), WideDown(c.a, c.b, c.c)) << c.a << " * " << c.b;
        EXPECT_EQ(sim::MulDivUp(c.a, c.b, c.c), WideUp(c.a, c.b, c.c)) << c.a << " * " << c.b;
    }
}

}  // namespace
