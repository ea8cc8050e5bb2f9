// Every test runs with the simulated board's chip rules on: a rule the code under test
// breaks fails the test, unless the test expects it inside an ExpectRuleBreaks scope.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "sim/board.h"

class ExpectRuleBreaks {
public:
    ExpectRuleBreaks();
    ~ExpectRuleBreaks();
    ExpectRuleBreaks(const ExpectRuleBreaks&) = delete;
    ExpectRuleBreaks& operator=(const ExpectRuleBreaks&) = delete;

    // The rules broken so far in this scope, in order.
    const std::vector<sim::RuleBreak>& Breaks() const { return breaks_; }

private:
    std::vector<sim::RuleBreak> breaks_;
    ExpectRuleBreaks* outer_;
};

// For a table of writes: with `reg` null, that no rule was broken; else that exactly one
// was, of `reg`, its text holding `words`.
::testing::AssertionResult BrokeOnly(const ExpectRuleBreaks& rules, const char* reg,
                                     const char* words);
