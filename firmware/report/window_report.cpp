/*
 * Reduces a window's raw sums and extremes to one printed line. Sweep_PrintWindow passes the
 * window's count to both helpers, so an empty window prints zeros instead of dividing by zero or
 * showing INT32_MAX and INT32_MIN.
 */
#include "report/window_report.h"

#include <cstdio>

int32_t SweepWindow_Mean(int64_t sum, uint32_t n)
{
    if (n == 0U) {
        return 0;
    }
    // The mean of 32-bit values fits 32 bits even when their sum does not; -7 over 2 gives -3.
    return static_cast<int32_t>(sum / static_cast<int64_t>(n));
}

int32_t Sweep_PrintedExtreme(int32_t value, uint32_t n)
{
    return (n == 0U) ? 0 : value;
}

void Sweep_PrintWindow(const char* label, const SweepWindowStats_t* window)
{
    const uint32_t n = window->n;
    printf("%s n=%lu Id=%ld[%ld,%ld] Iq=%ld[%ld,%ld] Isum=%ld[%ld,%ld]\r\n", label,
           static_cast<unsigned long>(n), static_cast<long>(SweepWindow_Mean(window->id_sum, n)),
           static_cast<long>(Sweep_PrintedExtreme(window->id_min, n)),
           static_cast<long>(Sweep_PrintedExtreme(window->id_max, n)),
           static_cast<long>(SweepWindow_Mean(window->iq_sum, n)),
           static_cast<long>(Sweep_PrintedExtreme(window->iq_min, n)),
           static_cast<long>(Sweep_PrintedExtreme(window->iq_max, n)),
           static_cast<long>(SweepWindow_Mean(window->isum_sum, n)),
           static_cast<long>(Sweep_PrintedExtreme(window->isum_min, n)),
           static_cast<long>(Sweep_PrintedExtreme(window->isum_max, n)));
}
