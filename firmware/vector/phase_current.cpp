/*
 * Subtracts the zero offset from a raw reading and scales counts to milliamps, using integers
 * only.
 */
#include "vector/phase_current.h"

namespace {

constexpr int64_t kMicroampPerCount = 12207;  // 12.207 mA per count
constexpr int64_t kMicroampPerMilliamp = 1000;

}  // namespace

int32_t Vector_PhaseCurrent(uint16_t raw, uint16_t zero)
{
    return static_cast<int32_t>(zero) - static_cast<int32_t>(raw);
}

int32_t Vector_CountsToMilliamp(int32_t counts)
{
    // The product needs 64 bits: beyond 175922 counts it would overflow 32.
    return static_cast<int32_t>(static_cast<int64_t>(counts) * kMicroampPerCount /
                                kMicroampPerMilliamp);
}
