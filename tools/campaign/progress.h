// Progress of a long campaign on standard error: the runs done, the rate and the time
// left, at most every few seconds, so a shard of hours shows it is alive.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace campaign {

class Progress {
public:
    // `label` goes before the counts ("oryx-campaign: shard 2/5: "); `total` runs to do.
    Progress(std::string label, uint64_t total);

    // One run done; prints when the last print is kSpacing old.
    void Done();

    // "120/600 runs, 8.1 runs/s, 1 min 0 s left" after `seconds` of work.
    static std::string Line(uint64_t done, uint64_t total, double seconds);

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kSpacing{10};

    std::string label_;
    uint64_t total_;
    uint64_t done_ = 0;
    Clock::time_point started_;
    Clock::time_point printed_;
    std::mutex mutex_;
};

}  // namespace campaign
