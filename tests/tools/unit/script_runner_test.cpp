// The shared script runner against a target with a clock of its own: the expect rule,
// time-outs, faults and the end, as both oryx-sim and oryx run rely on them.
#include <gtest/gtest.h>

#include <map>

#include "script_parser.h"
#include "script_runner.h"

namespace {

// Stands in for the board with a clock that moves only in AdvanceTo, so time-outs are exact to the
// millisecond and nothing sleeps. What the runner asks for is logged with the time it was asked.
class FakeTarget final : public script::Target {
public:
    void Send(const std::string& bytes) override { sent.emplace_back(now, bytes); }
    void After(uint64_t ms, std::function<void()> action) override
    {
        // The sequence number breaks ties: actions due at the same millisecond run in the order
        // they were scheduled.
        timers.emplace(std::make_pair(now + ms, sequence++), std::move(action));
    }
    std::optional<std::string> SetFault(const std::string& name,
                                        const std::vector<std::string>&) override
    {
        // The one name refused, which gives the tests a fault that fails; arguments are ignored.
        if (name == "bad") {
            return "unknown fault 'bad'";
        }
        faults.emplace_back(now, name);
        return std::nullopt;
    }
    std::optional<std::string> ClearFault(const std::string& name) override
    {
        // A cleared fault goes into the same list with a minus in front, so one comparison checks
        // the order of sets and clears.
        faults.emplace_back(now, "-" + name);
        return std::nullopt;
    }
    void Finish(int code, const std::string& diagnostic) override
    {
        // A second call would overwrite the first, and finished_at would show it.
        exit_code = code;
        message = diagnostic;
        finished_at = now;
    }

    // Runs the timers due up to `until`.
    void AdvanceTo(uint64_t until)
    {
        while (!timers.empty() && timers.begin()->first.first <= until) {
            // The timer leaves the map before its action runs, as the action may schedule more.
            // The clock is set to the due time first, so a delay asked for inside the action
            // counts from there, and a new timer still within `until` runs in this same call.
            auto due = timers.extract(timers.begin());
            now = due.key().first;
            due.mapped()();
        }
        now = until;
    }

    uint64_t now = 0;
    uint64_t sequence = 0;
    std::multimap<std::pair<uint64_t, uint64_t>, std::function<void()>> timers;
    std::vector<std::pair<uint64_t, std::string>> sent;
    std::vector<std::pair<uint64_t, std::string>> faults;
    std::optional<int> exit_code;
    std::string message;
    uint64_t finished_at = 0;
};

// Parses a script and starts it at time 0. The target must stay declared before the runner, which
// is constructed with it.
struct Session {
    explicit Session(const std::string& text) : runner(script::Parse(text), target)
    {
        runner.ApplyLeadingFaults();
        runner.Start();
        target.AdvanceTo(0);
    }
    void LineAt(uint64_t at, const std::string& line)
    {
        // Timers due at `at` run before the line is delivered, so a time-out at that same
        // millisecond comes first.
        target.AdvanceTo(at);
        runner.OnLine(line);
    }
    FakeTarget target;
    script::Runner runner;
};

TEST(ScriptRunnerTest, LinesThatArriveBetweenExpectsWaitAndEachSatisfiesOneExpect)
{
    // Both lines are held until the wait ends at 10. If the first expect threw away all held
    // lines, the second would find none and "done" would not be sent.
    Session s("wait 10\nexpect A\nexpect A\nsend done\n");
    s.LineAt(5, "A first");
    s.LineAt(6, "A second");
    s.target.AdvanceTo(10);
    ASSERT_EQ(s.target.sent.size(), 1U);
    EXPECT_EQ(s.target.sent[0], (std::pair<uint64_t, std::string>{10, "done"}));
    EXPECT_EQ(s.target.exit_code, 0);
}

TEST(ScriptRunnerTest, AnExpectDropsTheLinesBeforeItsMatchAndTimesOutWithItsLine)
{
    // At 10 the first expect passes over x to reach A, and x is gone for the second. That one
    // starts at 10, so its 100 ms end at 110, not at 100.
    Session s("wait 10\nexpect A\nexpect x 100\n");
    s.LineAt(5, "x");
    s.LineAt(6, "A");
    s.target.AdvanceTo(109);
    EXPECT_FALSE(s.target.exit_code);
    s.target.AdvanceTo(110);
    EXPECT_EQ(s.target.exit_code, script::kExitExpectTimedOut);
    EXPECT_EQ(s.target.message, "script line 3: no line with 'x' within 100 ms");
}

TEST(ScriptRunnerTest, AMatchContinuesAtOnceAndTheFormerExpectsTimerDoesNotFire)
{
    // The target cannot cancel a timer: the first expect's still goes off at 100, while the second
    // expect waits, and must do nothing. The second runs from the match at 50 to 150.
    Session s("expect READY 100\nsend H\nexpect PASS 100\n");
    s.LineAt(50, "READY: BUS OFF");
    ASSERT_EQ(s.target.sent.size(), 1U);
    EXPECT_EQ(s.target.sent[0].first, 50U);
    s.target.AdvanceTo(149);
    EXPECT_FALSE(s.target.exit_code);
    s.target.AdvanceTo(150);
    EXPECT_EQ(s.target.exit_code, script::kExitExpectTimedOut);
    EXPECT_EQ(s.target.message, "script line 3: no line with 'PASS' within 100 ms");
}

TEST(ScriptRunnerTest, LeadingFaultsActFromResetLaterOnesInTurnAndEndStops)
{
    Session s("fault a\nfault b 1\nwait 20\nfault c\nclear a\nend\nsend never\n");
    // Both leading faults are in place before any time has passed; c has to wait for its turn at
    // 20.
    EXPECT_EQ(s.target.faults.size(), 2U);
    s.target.AdvanceTo(20);
    const std::vector<std::pair<uint64_t, std::string>> expected{
        {0, "a"}, {0, "b"}, {20, "c"}, {20, "-a"}};
    EXPECT_EQ(s.target.faults, expected);
    EXPECT_TRUE(s.target.sent.empty());
    EXPECT_EQ(s.target.exit_code, 0);
    EXPECT_EQ(s.target.finished_at, 20U);
}

TEST(ScriptRunnerTest, AFaultTheTargetRefusesEndsTheScriptWithItsLine)
{
    for (const std::string text : {"fault bad\nsend x\n", "send x\nfault bad\nsend y\n"}) {
        Session s(text);
        EXPECT_EQ(s.target.exit_code, script::kExitBadScript) << text;
        EXPECT_NE(s.target.message.find("unknown fault 'bad'"), std::string::npos);
        // One bound serves both scripts: in the second, x goes out before the bad fault, and y
        // must not follow.
        EXPECT_LE(s.target.sent.size(), 1U) << text;
    }
}

TEST(ScriptRunnerTest, LinesAfterTheEndAreIgnored)
{
    Session s("expect A\n");
    s.LineAt(1, "A");
    ASSERT_EQ(s.target.exit_code, 0);
    s.LineAt(2, "A");
    // Ending again on the second line would move this to 2.
    EXPECT_EQ(s.target.finished_at, 1U);
}

TEST(ScriptParserTest, ParsesEachActionAndNamesTheLineOfABadOne)
{
    // Blanks before the action are dropped, those after a send's text are kept, and \r in the
    // script becomes a carriage return. The comment yields no action but counts as a line. An
    // expect's last number is its time-out, so "expect 1 2 3" looks for "1 2" within 3 ms.
    const auto actions = script::Parse(
        "# comment\r\n  send A30\\r  \nwait 250\nexpect ARMED POSITION 5000\nexpect 1 2 3\n"
        "fault load-torque 0.3\nclear load-torque\nend\n");
    ASSERT_EQ(actions.size(), 7U);
    EXPECT_EQ(actions[0].text, "A30\r  ");
    EXPECT_EQ(actions[0].line, 2);
    EXPECT_EQ(actions[1].ms, 250U);
    EXPECT_EQ(actions[2].text, "ARMED POSITION");
    EXPECT_EQ(actions[2].ms, 5000U);
    EXPECT_EQ(actions[3].text, "1 2");
    EXPECT_EQ(actions[3].ms, 3U);
    EXPECT_EQ(actions[4].args, std::vector<std::string>{"0.3"});
    EXPECT_EQ(actions[6].kind, script::Action::Kind::kEnd);

    for (const std::string bad :
         {"wait\n", "wait 1x\n", "wait 1 2\n", "expect\n", "expect \\q\n", "send \\x4\n", "clear\n",
          "clear a b\n", "fault\n", "jump 3\n", "wait 1234567890123\n"}) {
        try {
            script::Parse("send ok\n" + bad);
            ADD_FAILURE() << "accepted: " << bad;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()).rfind("line 2: ", 0), 0U) << error.what();
        }
    }
}

}  // namespace
