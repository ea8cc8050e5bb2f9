// 128-bit products of virtual time and clock rates: ticks (up to 2^64) times a frequency
// (up to 2^28) must not overflow. Most products fit in 64 bits (a few seconds of ticks
// times a clock): MulDiv takes the 64-bit path then, with the same exact result.
#pragma once

#include <bit>
#include <cstdint>

__extension__ typedef unsigned __int128 Uint128;

namespace sim {

// a * b / c, rounded down. The product is taken once: its overflow picks the way.
inline uint64_t MulDiv(uint64_t a, uint64_t b, uint64_t c)
{
    uint64_t product = 0U;
    if (!__builtin_mul_overflow(a, b, &product)) {
        return product / c;
    }
    return static_cast<uint64_t>(static_cast<Uint128>(a) * b / c);
}

// a * b / c, rounded up.
inline uint64_t MulDivUp(uint64_t a, uint64_t b, uint64_t c)
{
    uint64_t product = 0U;
    uint64_t rounded = 0U;
    if (!__builtin_mul_overflow(a, b, &product) &&
        !__builtin_add_overflow(product, c - 1U, &rounded)) {
        return rounded / c;
    }
    return static_cast<uint64_t>((static_cast<Uint128>(a) * b + c - 1U) / c);
}

// Virtual ticks per step of a counter, num / den (a timer's tick, a processor cycle):
// the steps a span of ticks holds take a shift where a step is a power-of-two number of
// ticks (170 MHz: 8), one division where it is a whole number, the wide product else.
struct TickRate {
    static constexpr unsigned kNoShift = 64U;
    uint64_t num = 1U;
    uint64_t den = 1U;
    uint64_t whole = 1U;  // num / den when that is a whole number, else 0
    unsigned shift = 0U;  // log2 of `whole` when that is a power of two, else kNoShift

    static TickRate Of(uint64_t num, uint64_t den)
    {
        const uint64_t whole = den != 0U && num % den == 0U ? num / den : 0U;
        return TickRate{
            num, den, whole,
            std::has_single_bit(whole) ? static_cast<unsigned>(std::countr_zero(whole)) : kNoShift};
    }
    // Whole steps in `ticks`, rounded down.
    uint64_t Steps(uint64_t ticks) const
    {
        if (shift != kNoShift) {
            return ticks >> shift;
        }
        if (whole != 0U) {
            return ticks / whole;
        }
        return MulDiv(ticks, den, num);
    }
    // Ticks of `steps` steps, rounded up.
    uint64_t TicksOf(uint64_t steps) const
    {
        return whole != 0U ? steps * whole : MulDivUp(steps, num, den);
    }
};

}  // namespace sim
