// The matcher that reads the firmware's lines by their format.
#include "line_pattern.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;

// A record comes back as a JSON object keyed by field name, and a slash nests: a/b/mean becomes
// mean inside b inside a.
TEST(LinePatternTest, MatchesWholeLinesOnlyAndTakesEachFieldByItsType)
{
    struct Case {
        const char* pattern;
        const char* line;
        const char* fields;  // JSON, or nullptr for no match
    };
    // A type decides what text passes and how it is stored: x reads 1A40 as hexadecimal 6720, u
    // refuses a minus, w may be empty or hold blanks. In a list, one space precedes every number,
    // so "IQ:" is an empty list but "IQ:1" and a double space fail. Twenty digits overflow and
    // count as no match.
    const Case cases[] = {
        {"raw={a:u}->{b:u} net={n}", "raw=14972->4289 net=-10683",
         R"({"a":14972,"b":4289,"n":-10683})"},
        {"flags=0x{f:x} x", "flags=0x1A40 x", R"({"f":6720})"},
        {"STEP {i:u} {name:w}: c={c:u}", "STEP 0 : c=0", R"({"i":0,"name":"","c":0})"},
        {"{label:w}: n={n:u}", "SYNC BUS-OFF: n=3", R"({"label":"SYNC BUS-OFF","n":3})"},
        {"p={a/b/mean}[{a/b/min},{a/b/max}]", "p=1[-2,3]",
         R"({"a":{"b":{"mean":1,"min":-2,"max":3}}})"},
        {"IQ:{v:l}", "IQ: 0 -1 43", R"({"v":[0,-1,43]})"},
        {"IQ:{v:l}", "IQ:", R"({"v":[]})"},
        {"IQ:{v:l}", "IQ: 1  2", nullptr},
        {"IQ:{v:l}", "IQ:1", nullptr},
        {"n={n:u}", "n=-1", nullptr},
        {"n={n}", "n=-", nullptr},
        {"n={n}", "n=12 ", nullptr},
        {"n={n}", "n=", nullptr},
        {"n={n}", "n=99999999999999999999", nullptr},
        {"n={n} mA", "n=5 m", nullptr},
        {"a", "ab", nullptr},
    };
    for (const auto& c : cases) {
        json record = json::object();
        const bool matched = tool::MatchLine(c.pattern, c.line, record);
        if (c.fields == nullptr) {
            EXPECT_FALSE(matched) << c.pattern << " / " << c.line;
            // In "n=5 m" the number reads well before the unit fails, so fields must not reach the
            // record until the whole line has matched.
            EXPECT_EQ(record, json::object()) << "a failed match writes nothing";
        } else {
            EXPECT_TRUE(matched) << c.pattern << " / " << c.line;
            EXPECT_EQ(record, json::parse(c.fields)) << c.line;
        }
    }
    EXPECT_EQ(tool::PatternPrefix("CURRENT PEAK: U={u} mA"), "CURRENT PEAK: U=");
}

}  // namespace
