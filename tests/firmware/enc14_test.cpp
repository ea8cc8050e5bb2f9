// The ENC14 link on the simulated board: a reading and its failures, and the bus-off
// test's schedule, verdicts and result line.
#include <string>

#include "capture_enc14_board.h"
#include "stdout_capture.h"

namespace {

using Enc14Test = FirmwareBoardTest;

// The printed text is the return value and the firmware's own verdict goes out through `status`,
// so a caller can check both. The capture is opened before the call, or the line would be missed.
std::string RunBusOffTest(HAL_StatusTypeDef* status)
{
    StdoutCapture out;
    *status = Vector_ENC14BusOffTest();
    return out.Text();
}

TEST_F(Enc14Test, AReadingIsTheUpperFourteenBitsOfTheBigEndianWord)
{
    // 0 and 16383 are the ends of the range, 1 and 8192 its lowest and highest single bits. 0x2ABC
    // moved up two bits is the word 0xAAF0, whose bytes differ, so swapped bytes or a wrong shift
    // would give another angle.
    for (const uint16_t angle : {0U, 1U, 8192U, 16383U, 0x2ABCU}) {
        plant_.encoder = [angle](uint32_t) { return angle; };
        // 0xFFFF lies above the 14-bit range, so a value left over from here cannot match an angle
        // in the list.
        uint16_t raw = 0xFFFFU;
        ASSERT_EQ(Vector_ENC14Read(&raw), HAL_OK);
        EXPECT_EQ(raw, angle);
        EXPECT_TRUE(sim::Pin(0U, 4U).level) << "deselected again";
    }
}

TEST_F(Enc14Test, ANullReadingTouchesNeitherPinNorBus)
{
    sim::StartAccessLog();
    EXPECT_EQ(Vector_ENC14Read(nullptr), HAL_ERROR);
    // The log is stopped once, before the first pass of the loop, so it holds the accesses of the
    // call alone.
    for (const sim::RegisterAccess& access : sim::StopAccessLog()) {
        EXPECT_NE(access.base, SPI1_BASE);
        EXPECT_NE(access.base, GPIOA_BASE);
    }
    EXPECT_TRUE(sim::Pin(0U, 4U).level);
    EXPECT_TRUE(plant_.encoder_times.empty());
}

TEST_F(Enc14Test, AFailedReadingReturnsTheTransfersStatusAndReleasesTheChipSelect)
{
    struct Case {
        bool sim::BoardFaults::*fault;
        HAL_StatusTypeDef status;
    };
    for (const Case& c : {Case{&sim::BoardFaults::spi_timeout, HAL_TIMEOUT},
                          Case{&sim::BoardFaults::spi_error, HAL_ERROR}}) {
        // Clears the flag of the case before; otherwise the second case would run with the
        // time-out still set as well.
        TestFaults() = sim::BoardFaults{};
        TestFaults().*c.fault = true;
        uint16_t raw = 1234U;
        EXPECT_EQ(Vector_ENC14Read(&raw), c.status);
        EXPECT_EQ(raw, 1234U) << "untouched";
        EXPECT_TRUE(sim::Pin(0U, 4U).level);
    }
}

TEST_F(Enc14Test, TheBusOffTestJudgesTheSpanFromTheFirstReadingAcrossTheWrap)
{
    struct Case {
        const char* what;
        std::function<uint16_t(uint32_t)> readings;
        const char* line;
        HAL_StatusTypeDef status;
    };
    // The span is the largest signed difference from the first reading minus the smallest: 8000,
    // 8010 and 7990 give 0, 10 and -10, hence 20. The limit is inclusive: 64 passes, 65 fails. The
    // expected lines need k to start from 0 in each case, so that the last reading, k = 999,
    // equals the first.
    const Case cases[] = {
        {"still rotor with a few counts of jitter",
         [](uint32_t k) {
             const uint16_t jitter[3] = {8000U, 8010U, 7990U};
             return jitter[k % 3U];
         },
         "samples=1000 errors=0 overruns=0 first=8000 last=8000 span=20 result=PASS", HAL_OK},
        {"around the wrap: deltas 9 and -10",
         [](uint32_t k) {
             // 5 - 16380 + 16384 = 9 and 16370 - 16380 = -10, hence 19; without the wrap the span
             // would come out as 16375.
             const uint16_t around[3] = {16380U, 5U, 16370U};
             return around[k % 3U];
         },
         "samples=1000 errors=0 overruns=0 first=16380 last=16380 span=19 result=PASS", HAL_OK},
        {"a span of exactly 64",
         [](uint32_t k) { return static_cast<uint16_t>(k == 500U ? 164U : 100U); },
         "samples=1000 errors=0 overruns=0 first=100 last=100 span=64 result=PASS", HAL_OK},
        {"a span of 65", [](uint32_t k) { return static_cast<uint16_t>(k == 500U ? 35U : 100U); },
         "samples=1000 errors=0 overruns=0 first=100 last=100 span=65 result=FAIL", HAL_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plant_.encoder = c.readings;
        plant_.encoder_times.clear();
        HAL_StatusTypeDef status = HAL_OK;
        EXPECT_EQ(RunBusOffTest(&status), std::string("ENC14 5KHZ BUS-OFF: ") + c.line + "\r\n");
        EXPECT_EQ(status, c.status);
    }
}

TEST_F(Enc14Test, TheBusOffTestFailsOnFailedAndLateReadings)
{
    struct Case {
        const char* what;
        std::function<void(ScriptedPlant&)> arrange;
        const char* line;
    };
    // Errors and overruns are counted apart: a timed-out transfer adds to both, one that fails on
    // time adds to the errors alone, and a late but good reading stays a sample. One overrun is
    // enough for FAIL, even with 1000 samples and a span of 0.
    const Case cases[] = {
        {"every transfer times out: each uses up its 200 us",
         [](ScriptedPlant&) { TestFaults().spi_timeout = true; },
         "samples=0 errors=1000 overruns=1000 first=0 last=0 span=0 result=FAIL"},
        {"every transfer ends in an error, on time",
         [](ScriptedPlant&) { TestFaults().spi_error = true; },
         "samples=0 errors=1000 overruns=0 first=0 last=0 span=0 result=FAIL"},
        {"one reading comes 250 us late",
         [](ScriptedPlant& plant) {
             plant.encoder = [](uint32_t k) {
                 if (k == 400U) {
                     sim::StallProcessor(sim::UsToTicks(250));
                 }
                 return static_cast<uint16_t>(8000U);
             };
         },
         "samples=1000 errors=0 overruns=1 first=8000 last=8000 span=0 result=FAIL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFaults() = sim::BoardFaults{};
        plant_.encoder = nullptr;
        plant_.encoder_times.clear();
        // Has to follow the resets above, which would otherwise wipe out the fault or script it
        // sets.
        c.arrange(plant_);
        HAL_StatusTypeDef status = HAL_OK;
        EXPECT_EQ(RunBusOffTest(&status), std::string("ENC14 5KHZ BUS-OFF: ") + c.line + "\r\n");
        EXPECT_EQ(status, HAL_ERROR);
        EXPECT_TRUE(sim::Pin(0U, 4U).level);
        ExpectGatePinsLow();
    }
}

TEST_F(Enc14Test, TheBusOffTestReadsEvery200UsOfTheCycleCounter)
{
    HAL_StatusTypeDef status = HAL_ERROR;
    (void)RunBusOffTest(&status);
    ASSERT_EQ(status, HAL_OK);
    ASSERT_EQ(plant_.encoder_times.size(), 1000U);
    // Spaced by the deadline, not by the reading: 34000 cycles apart, the wait for a
    // deadline overshooting it by under 0.2 us. (The first reading follows the all-off
    // that comes after the first deadline was set.)
    for (std::size_t k = 2; k < plant_.encoder_times.size(); ++k) {
        const auto gap = static_cast<double>(plant_.encoder_times[k] - plant_.encoder_times[k - 1]);
        // Both sides are in simulator ticks. 34000 cycles in 200 us make 170 per microsecond, so
        // the tolerance is about 34 cycles.
        EXPECT_NEAR(gap, static_cast<double>(Cycles(34000U)),
                    static_cast<double>(sim::UsToTicks(1) / 5U))
            << k;
    }
}

}  // namespace
