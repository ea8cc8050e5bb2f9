// GPIO set-up, levels and the over-current line PB12 against the GPIO model.
#include "board_fixture.h"
#include "chip_rule_guard.h"

namespace {

// Drives the GPIO driver and compares the registers, the levels read back and the model's view of
// each pin. The fixture turns on the clocks of ports A, B and C and leaves port F's off, which the
// last test depends on. Where the order or number of register writes matters, the test logs the
// accesses; levels from outside the chip come in through SetInputLevel. The constants number the
// ports for the model, from 0 for port A.
constexpr unsigned kPortA = 0U;
constexpr unsigned kPortB = 1U;
constexpr unsigned kPortC = 2U;

class GpioTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        __HAL_RCC_GPIOA_CLK_ENABLE();
        __HAL_RCC_GPIOB_CLK_ENABLE();
        __HAL_RCC_GPIOC_CLK_ENABLE();
    }

    // Sets up pins without pulls at low speed. The alternate function matters only for the
    // alternate modes, so other callers leave it at 0.
    static void Init(GPIO_TypeDef* port, uint32_t pins, uint32_t mode, uint32_t alternate = 0U)
    {
        GPIO_InitTypeDef init = {};
        init.Pin = pins;
        init.Mode = mode;
        init.Pull = GPIO_NOPULL;
        init.Speed = GPIO_SPEED_FREQ_LOW;
        init.Alternate = alternate;
        HAL_GPIO_Init(port, &init);
    }
};

TEST_F(GpioTest, OutputsStartAtTheLevelWrittenBeforeTheyBecomeOutputs)
{
    // The board's set-up: chip select PA4 high, PC6 low, levels before modes.
    HAL_GPIO_WritePin(GPIOA, GPIO_PIN_4, GPIO_PIN_SET);
    HAL_GPIO_WritePin(GPIOC, GPIO_PIN_6, GPIO_PIN_RESET);
    EXPECT_EQ(sim::Pin(kPortA, 4).mode, sim::PinMode::kAnalog);
    // The output register takes the level while the pin is still analog. If the mode came first,
    // the chip select would be driven low for a moment and select its chip.
    EXPECT_TRUE(sim::Pin(kPortA, 4).output_high);
    Init(GPIOA, GPIO_PIN_4, GPIO_MODE_OUTPUT_PP);
    Init(GPIOC, GPIO_PIN_6, GPIO_MODE_OUTPUT_PP);

    EXPECT_EQ(sim::Pin(kPortA, 4).mode, sim::PinMode::kOutput);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOA, GPIO_PIN_4), GPIO_PIN_SET);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOC, GPIO_PIN_6), GPIO_PIN_RESET);
    HAL_GPIO_WritePin(GPIOA, GPIO_PIN_4, GPIO_PIN_RESET);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOA, GPIO_PIN_4), GPIO_PIN_RESET);
}

TEST_F(GpioTest, AMaskOfPinsChangesInOneWrite)
{
    const uint16_t gates = GPIO_PIN_8 | GPIO_PIN_9 | GPIO_PIN_10;
    // Sets the three bits first; otherwise the final check for zero would pass without the write
    // under test.
    HAL_GPIO_WritePin(GPIOA, gates, GPIO_PIN_SET);
    sim::StartAccessLog();
    HAL_GPIO_WritePin(GPIOA, gates, GPIO_PIN_RESET);
    const std::vector<sim::RegisterAccess> log = sim::StopAccessLog();
    // A single entry also means no read came first. A read-modify-write of ODR could undo a change
    // an interrupt makes in between.
    ASSERT_EQ(log.size(), 1U);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].base, GPIOA_BASE);
    EXPECT_EQ(log[0].offset, offsetof(GPIO_TypeDef, BSRR));
    // The upper half of BSRR resets pins: the mask 0x0700 becomes 0x07000000.
    EXPECT_EQ(log[0].value, uint32_t{gates} << 16U);
    EXPECT_EQ(GPIOA->ODR & gates, 0U);
}

TEST_F(GpioTest, AlternateFunctionIsSetBeforeTheModeSwitches)
{
    sim::StartAccessLog();
    Init(GPIOB, GPIO_PIN_15, GPIO_MODE_AF_PP, GPIO_AF4_TIM1);
    const std::vector<sim::RegisterAccess> log = sim::StopAccessLog();
    std::ptrdiff_t afr_write = -1;
    std::ptrdiff_t moder_write = -1;
    for (std::size_t i = 0; i < log.size(); ++i) {
        // AFR is a pair of registers with eight pins each; pin 15 is in the second one, 4 bytes
        // on.
        if (log[i].write && log[i].offset == offsetof(GPIO_TypeDef, AFR) + 4U) {
            afr_write = static_cast<std::ptrdiff_t>(i);
        }
        if (log[i].write && log[i].offset == offsetof(GPIO_TypeDef, MODER)) {
            moder_write = static_cast<std::ptrdiff_t>(i);
        }
    }
    ASSERT_GE(afr_write, 0);
    // With the mode first, the pin would briefly carry whichever function was selected before. A
    // missing mode write fails here too, since its index stays -1.
    EXPECT_LT(afr_write, moder_write);
    const sim::PinState pin = sim::Pin(kPortB, 15);
    EXPECT_EQ(pin.mode, sim::PinMode::kAlternate);
    EXPECT_EQ(pin.alternate, 4U);
    EXPECT_FALSE(pin.open_drain);
}

TEST_F(GpioTest, OverCurrentLineReadsTheBenchsLevelAsInputAndAsBreakInput)
{
    // PB12 is high while the stage is healthy, in every mode that reads the pin.
    Init(GPIOB, GPIO_PIN_12, GPIO_MODE_INPUT);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOB, GPIO_PIN_12), GPIO_PIN_SET);
    Init(GPIOB, GPIO_PIN_12, GPIO_MODE_AF_OD, GPIO_AF6_TIM1);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOB, GPIO_PIN_12), GPIO_PIN_SET);
    const sim::PinState bkin = sim::Pin(kPortB, 12);
    EXPECT_EQ(bkin.mode, sim::PinMode::kAlternate);
    EXPECT_EQ(bkin.alternate, 6U);
    EXPECT_TRUE(bkin.open_drain);

    sim::SetInputLevel(kPortB, 12, false);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOB, GPIO_PIN_12), GPIO_PIN_RESET);
    sim::SetInputLevel(kPortB, 12, true);
}

TEST_F(GpioTest, OpenDrainOutputReadsLowWhenTheLineOutsideIsLow)
{
    Init(GPIOC, GPIO_PIN_0, GPIO_MODE_OUTPUT_OD);
    // A set open-drain output only lets go of the line, so the reading follows the level outside.
    // A reset output pulls it low whatever is outside, as the last step shows.
    HAL_GPIO_WritePin(GPIOC, GPIO_PIN_0, GPIO_PIN_SET);
    sim::SetInputLevel(kPortC, 0, true);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOC, GPIO_PIN_0), GPIO_PIN_SET);
    sim::SetInputLevel(kPortC, 0, false);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOC, GPIO_PIN_0), GPIO_PIN_RESET);
    sim::SetInputLevel(kPortC, 0, true);
    HAL_GPIO_WritePin(GPIOC, GPIO_PIN_0, GPIO_PIN_RESET);
    EXPECT_EQ(HAL_GPIO_ReadPin(GPIOC, GPIO_PIN_0), GPIO_PIN_RESET);
}

TEST_F(GpioTest, PortWithoutItsClockIgnoresWritesAndReadsZero)
{
    // GPIOF's clock is off: the set-up is lost and even PB12-style inputs read low, and
    // the board reports the access once.
    {
        const ExpectRuleBreaks rules;
        Init(GPIOF, GPIO_PIN_1, GPIO_MODE_OUTPUT_PP);
        EXPECT_EQ(sim::Pin(5U, 1).mode, sim::PinMode::kAnalog);
        EXPECT_EQ(GPIOF->MODER, 0U);
        ASSERT_EQ(rules.Breaks().size(), 1U);
        EXPECT_EQ(rules.Breaks()[0].reg, "GPIOF");
        EXPECT_NE(rules.Breaks()[0].rule.find("bus clock is off"), std::string::npos);
    }
    __HAL_RCC_GPIOF_CLK_ENABLE();
    EXPECT_EQ(GPIOF->MODER, 0xFFFFFFFFU) << "every pin of port F starts analog";
    // With the clock back, the port takes its set-up like any other.
    Init(GPIOF, GPIO_PIN_1, GPIO_MODE_OUTPUT_PP);
    EXPECT_EQ(sim::Pin(5U, 1).mode, sim::PinMode::kOutput);
}

}  // namespace
