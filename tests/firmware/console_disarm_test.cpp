// The console's arm on the started-up board: a preflight (H) or a zero calibration (Z)
// sent while a command is armed disarms it, whether it passes or fails, so the Y that
// follows is rejected and nothing runs.
#include <string>

#include "capture_enc14_board.h"
#include "console/interpreter.h"
#include "console_bytes.h"
#include "power/current_protection.h"
#include "stdout_capture.h"

namespace {

const char kRejected[] =
    "REJECTED. Commands: H, Z, A/B 1..360 deg, F/R 1..75 output rpm, Y, X. ALL OFF\r\n";

class ConsoleDisarmTest : public FirmwareBoardTest {
protected:
    std::string Send(const std::string& bytes) { return SendToConsole(&state_, &stats_, bytes); }

    ConsoleState_t state_ = {};
    SweepRunStats_t stats_ = {};
};

TEST_F(ConsoleDisarmTest, AnHOrAZSentWhileArmedDisarmsPassingOrFailing)
{
    const struct {
        const char* command;
        bool passes;
        const char* last_line;
    } cases[] = {
        {"H", true, "PREFLIGHT PASS; ALL OFF\r\n"},
        {"H", false, "PREFLIGHT FAIL; POWERED COMMANDS LOCKED; ALL OFF\r\n"},
        {"Z", true, "ZERO PASS: U=2048 V=2048 W=2048\r\n"},
        {"Z", false, "ZERO FAILED; POWERED COMMANDS LOCKED; ALL OFF\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.passes ? " passing" : " failing"));
        plant_ = ScriptedPlant{};
        state_ = ConsoleState_t{};
        ASSERT_NE(Send("H").find("PREFLIGHT PASS"), std::string::npos);
        ASSERT_NE(Send("Z").find("ZERO PASS"), std::string::npos);
        ASSERT_EQ(Send("F20\r").rfind("ARMED SPEED: output_target=20 rpm", 0), 0U);

        if (!c.passes) {
            // Every phase reads 1799 counts, below the plausible zero.
            plant_.adc = [](unsigned, uint32_t) { return static_cast<uint16_t>(1799U); };
        }
        const std::string out = Send(c.command);
        ASSERT_GE(out.size(), std::string(c.last_line).size());
        EXPECT_EQ(out.substr(out.size() - std::string(c.last_line).size()), c.last_line);
        plant_.adc = nullptr;

        stats_.reason = nullptr;
        const std::size_t samples_before = plant_.sample_times.size();
        EXPECT_EQ(Send("Y"), kRejected);
        EXPECT_EQ(stats_.reason, nullptr) << "no run";
        EXPECT_EQ(plant_.sample_times.size(), samples_before) << "no sampling";
        EXPECT_EQ(static_cast<uint32_t>(TIM1->CCER), 0U);
        ExpectGatePinsLow();
    }
}

}  // namespace
