// A trigger output of one model that other models start on: TIM1's TRGO, which ADC1 may
// start its injected group on. The source tells the line each edge and the line tells
// every listener. A listener says whether it acts on falling edges: while none does, the
// source needs no event for them (it is told whether any does).
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "kept.h"

namespace sim {

class TriggerLine {
public:
    using Listener = std::function<void(bool rising)>;

    // Adds a listener of the line's edges, and what says whether it acts on falling edges;
    // returns its number, for HearFalling.
    std::size_t Subscribe(Listener listener, std::function<bool()> hears_falling);
    // Listener `number` may act on falling edges or not from now on: the line asks it, and
    // the source learns whether any does. (Kept: under the audit every edge asks again.)
    void HearFalling(std::size_t number);
    // The source's side: told at each HearFalling whether any listener hears falling edges.
    void SetHeardListener(std::function<void(bool heard)> source);
    void Edge(bool rising) const
    {
        if constexpr (kSimAudit) {
            AuditHeard();
        }
        for (const Listener& listener : listeners_) {
            listener(rising);
        }
    }

private:
    void AuditHeard() const;

    std::vector<Listener> listeners_;
    std::vector<std::function<bool()>> hears_falling_;
    std::vector<bool> falling_heard_;
    std::function<void(bool)> source_;
};

}  // namespace sim
