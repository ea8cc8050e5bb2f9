#include "function_timing.h"

#include <algorithm>
#include <cinttypes>

namespace image {

void FunctionTiming::Track(std::string name, uint32_t entry)
{
    Tracked tracked;
    tracked.name = std::move(name);
    tracked.entry = entry;
    tracked_.push_back(std::move(tracked));
    Refresh();
}

void FunctionTiming::Refresh()
{
    lowest_ = UINT32_MAX;
    highest_ = 0U;
    awaited_ = UINT32_MAX;
    for (const Tracked& tracked : tracked_) {
        lowest_ = std::min(lowest_, tracked.entry);
        highest_ = std::max(highest_, tracked.entry);
        if (tracked.inside) {
            awaited_ = tracked.return_to;  // calls of tracked functions do not nest here
        }
    }
}

void FunctionTiming::Observe(uint32_t address, sim::Ticks now, uint32_t sp, uint32_t lr)
{
    bool changed = false;
    for (Tracked& tracked : tracked_) {
        if (tracked.inside && address == tracked.return_to && sp == tracked.stack) {
            const sim::Ticks spent = now - tracked.started;
            ++tracked.calls;
            tracked.total += spent;
            tracked.longest = std::max(tracked.longest, spent);
            tracked.inside = false;
            changed = true;
        } else if (!tracked.inside && address == tracked.entry) {
            tracked.inside = true;
            tracked.return_to = lr & ~1U;
            tracked.stack = sp;
            tracked.started = now;
            changed = true;
        }
    }
    if (changed) {
        Refresh();
    }
}

void FunctionTiming::Report(std::FILE* out, uint64_t hz) const
{
    const auto cycles = [hz](sim::Ticks ticks) {
        return static_cast<double>(ticks) * static_cast<double>(hz) /
               static_cast<double>(sim::kTicksPerSecond);
    };
    for (const Tracked& tracked : tracked_) {
        if (tracked.calls == 0U) {
            continue;
        }
        std::fprintf(out,
                     "oryx-sim: cycles: %s: %" PRIu64 " calls, mean %.0f, longest %.0f (at %" PRIu64
                     " Hz)\n",
                     tracked.name.c_str(), tracked.calls,
                     cycles(tracked.total) / static_cast<double>(tracked.calls),
                     cycles(tracked.longest), hz);
    }
}

}  // namespace image
