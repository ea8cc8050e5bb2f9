// The end of the program on the simulated board: the halt that lets the bench go on,
// and the start of a firmware whose standard output reaches its own write hook.
#include <unistd.h>
#include <cstdio>
#include <string>

#include "board_fixture.h"

namespace {

using HaltTest = BoardTest;

TEST_F(HaltTest, HaltedBoardRunsTheBenchsEventsButTakesNoMoreTicks)
{
    EXPECT_EXIT(
        {
            const uint32_t tick = uwTick;
            sim::Schedule(sim::Now() + sim::MsToTicks(10),
                          [tick] { sim::Exit(sim::Halted() && uwTick == tick ? 7 : 1); });
            Platform_HaltForever();
        },
        ::testing::ExitedWithCode(7), "");
}

TEST_F(HaltTest, HaltWithNothingLeftToHappenEndsTheRun)
{
    sim::ResetBoard();  // SysTick off: no event is left
    EXPECT_EXIT(Platform_HaltForever(), ::testing::ExitedWithCode(0), "");
}

int LineBufferedMain()
{
    std::printf("hel");
    std::fprintf(stderr, "(nothing yet)");
    std::printf("lo\n");
    return 0;  // as if main returned: the board then halts for good
}

int WriteToStderr(int, char* data, int length)
{
    const std::string text = "[" + std::string(data, static_cast<std::size_t>(length)) + "]";
    (void)::write(STDERR_FILENO, text.data(), text.size());
    return length;
}

void NoTick() {}

TEST(FirmwareRunTest, StandardOutputLeavesLineByLineThroughTheFirmwaresWriteHook)
{
    EXPECT_EXIT(sim::RunFirmware(sim::FirmwareEntry{&LineBufferedMain, &NoTick, &WriteToStderr,
                                                    nullptr, nullptr}),
                ::testing::ExitedWithCode(0), "^\\(nothing yet\\)\\[hello\n\\]$");
}

}  // namespace
