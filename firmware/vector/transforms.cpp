/*
 * Projects two phase currents onto stationary axes, then rotates them by the electrical angle. The
 * third current affects only isum, so an imbalance shows there and leaves id and iq unchanged.
 */
#include "vector/transforms.h"

#include "vector/angle.h"

void Sweep_ParkFromPhase(int32_t iu, int32_t iv, int32_t iw, uint16_t electrical, int32_t* id,
                         int32_t* iq, int32_t* isum)
{
    const int64_t i_alpha = iu;
    // For iu = 0 and iv = 100 this is 200 x 18919 >> 15 = 115.
    const int64_t i_beta =
        ((static_cast<int64_t>(iu) + 2 * static_cast<int64_t>(iv)) * VECTOR_INV_SQRT3_Q15) >>
        VECTOR_Q15_SHIFT;
    const int64_t sin_e = Vector_SinQ15(electrical);
    const int64_t cos_e =
        Vector_SinQ15(Vector_WrapRaw14(static_cast<int32_t>(electrical) + VECTOR_QUARTER_TURN));

    *id = static_cast<int32_t>((i_alpha * cos_e + i_beta * sin_e) >> VECTOR_Q15_SHIFT);
    *iq = static_cast<int32_t>((-i_alpha * sin_e + i_beta * cos_e) >> VECTOR_Q15_SHIFT);
    // Formed wide and narrowed: the 32-bit two's-complement sum without overflow.
    *isum = static_cast<int32_t>(static_cast<int64_t>(iu) + iv + iw);
}
