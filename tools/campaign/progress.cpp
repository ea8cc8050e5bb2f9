#include "progress.h"

#include <cmath>
#include <cstdio>
#include <iostream>

namespace campaign {

Progress::Progress(std::string label, uint64_t total)
    : label_(std::move(label)), total_(total), started_(Clock::now()), printed_(started_)
{
}

std::string Progress::Line(uint64_t done, uint64_t total, double seconds)
{
    const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
    char text[128];
    if (rate <= 0.0) {
        std::snprintf(text, sizeof(text), "%llu/%llu runs", static_cast<unsigned long long>(done),
                      static_cast<unsigned long long>(total));
        return text;
    }
    const auto left =
        static_cast<unsigned long long>(std::ceil(static_cast<double>(total - done) / rate));
    if (left >= 60U) {
        std::snprintf(text, sizeof(text), "%llu/%llu runs, %.1f runs/s, %llu min %llu s left",
                      static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                      rate, left / 60U, left % 60U);
    } else {
        std::snprintf(text, sizeof(text), "%llu/%llu runs, %.1f runs/s, %llu s left",
                      static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                      rate, left);
    }
    return text;
}

void Progress::Done()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    ++done_;
    const Clock::time_point now = Clock::now();
    if (now - printed_ < kSpacing || done_ == total_) {
        return;
    }
    printed_ = now;
    std::cerr << label_
              << Line(done_, total_, std::chrono::duration<double>(now - started_).count()) << "\n";
}

}  // namespace campaign
