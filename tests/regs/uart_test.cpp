// The console UART against the USART2 model: divisor and byte timing at both clocks,
// reception, the 100 ms time-out, overrun and the FIFO set-up.
#include <ostream>
#include <string>

#include "board_fixture.h"
#include "chip_rule_guard.h"
#include "tick_time_out.h"

namespace {

constexpr sim::Ticks kTicksPerBit115200 = sim::kTicksPerSecond / 115200U;

// Each byte the UART model finishes sending lands in sent_ with its virtual time at the same index
// of sent_at_, so a test can check both the text and its timing on the wire.
class ConsoleUartTest : public BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        sim::SetUartTxSink([this](uint8_t byte) {
            sent_ += static_cast<char>(byte);
            sent_at_.push_back(sim::Now());
        });
    }

    // The console's settings: 115200 8N1, no flow control, FIFO off.
    HAL_StatusTypeDef InitConsole(uint32_t baud = 115200U)
    {
        uart_.Instance = USART2;
        uart_.Init.BaudRate = baud;
        uart_.Init.WordLength = UART_WORDLENGTH_8B;
        uart_.Init.StopBits = UART_STOPBITS_1;
        uart_.Init.Parity = UART_PARITY_NONE;
        uart_.Init.Mode = UART_MODE_TX_RX;
        uart_.Init.HwFlowCtl = UART_HWCONTROL_NONE;
        uart_.Init.OverSampling = UART_OVERSAMPLING_16;
        uart_.Init.OneBitSampling = UART_ONE_BIT_SAMPLE_DISABLE;
        uart_.Init.ClockPrescaler = UART_PRESCALER_DIV1;
        uart_.AdvancedInit.AdvFeatureInit = UART_ADVFEATURE_NO_INIT;
        HAL_StatusTypeDef status = HAL_UART_Init(&uart_);
        // Each further step runs only while the status is still HAL_OK, so the caller gets the
        // first failure. The FIFO is switched off last, after both thresholds are set.
        if (status == HAL_OK) {
            status = HAL_UARTEx_SetTxFifoThreshold(&uart_, UART_TXFIFO_THRESHOLD_1_8);
        }
        if (status == HAL_OK) {
            status = HAL_UARTEx_SetRxFifoThreshold(&uart_, UART_RXFIFO_THRESHOLD_1_8);
        }
        if (status == HAL_OK) {
            status = HAL_UARTEx_DisableFifoMode(&uart_);
        }
        return status;
    }

    // Lets virtual time pass with no receive running, so queued host bytes arrive while nobody
    // reads them. HAL_Delay waits at least the time asked, and 1 ms already covers about eleven
    // frames at 115200 baud.
    void WaitMs(uint32_t ms) { HAL_Delay(ms); }

    // Zeroed so that its state reads as reset, which is what makes HAL_UART_Init call the MSP
    // set-up for the clock and pins.
    UART_HandleTypeDef uart_ = {};
    std::string sent_;
    std::vector<sim::Ticks> sent_at_;
};

// One clock set-up with the divisor it must give. Without the PLL the clock is 16 MHz: 16,000,000
// / 115200 = 138.9, rounded to 139, and a cycle lasts 85 base ticks. With it, 170,000,000 / 115200
// = 1475.7 gives 1476, at 8 ticks a cycle.
struct DivisorCase {
    bool pll;
    uint32_t brr;
    sim::Ticks ticks_per_cycle;  // of the kernel clock
};

class ConsoleDivisorTest : public ConsoleUartTest,
                           public ::testing::WithParamInterface<DivisorCase> {};

TEST_P(ConsoleDivisorTest, DivisorComesFromTheClockInUseAndBytesTakeTenBitTimes)
{
    const DivisorCase& c = GetParam();
    if (c.pll) {
        ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    }
    ASSERT_EQ(InitConsole(), HAL_OK);
    EXPECT_EQ(USART2->BRR, c.brr);

    const uint8_t text[2] = {'O', 'K'};
    const sim::Ticks start = sim::Now();
    ASSERT_EQ(HAL_UART_Transmit(&uart_, text, 2U, HAL_MAX_DELAY), HAL_OK);
    ASSERT_EQ(sent_, "OK");
    // Ten bit times are the start bit, eight data bits and the stop bit. At 16 MHz that is 10 *
    // 139 * 85 = 118150 ticks, at 170 MHz 10 * 1476 * 8 = 118080; both lie within 0.4 % of the
    // nominal 118050.
    const sim::Ticks frame = 10U * c.brr * c.ticks_per_cycle;
    EXPECT_EQ(sent_at_[1] - sent_at_[0], frame) << "back to back";
    // The first byte starts a few accesses after the call; the call returns when the
    // second byte's stop bit has ended.
    EXPECT_GE(sent_at_[0] - start, frame);
    EXPECT_LT(sent_at_[0] - start, frame + sim::UsToTicks(5));
    EXPECT_GE(sim::Now(), sent_at_[1]);
    // 115200 baud within the divisor's rounding (0.4 %).
    EXPECT_NEAR(static_cast<double>(frame), 10.0 * kTicksPerBit115200, 0.004 * frame);
}

INSTANTIATE_TEST_SUITE_P(Uart, ConsoleDivisorTest,
                         ::testing::Values(DivisorCase{false, 139U, 85U},
                                           DivisorCase{true, 1476U, 8U}));

TEST_F(ConsoleUartTest, ReconfiguredBetweenTransfersEachByteTakesTheSettingsSetBeforeIt)
{
    // Between bytes the rate is doubled, the FIFO turned on and off again (UE cleared
    // around each change): each byte's time and the room TXE/TXFNF reports follow.
    struct Setting {
        uint32_t baud;
        bool fifo;
        uint32_t brr;  // at 16 MHz
    };
    const Setting settings[] = {{115200U, false, 139U},
                                {230400U, false, 69U},
                                {230400U, true, 69U},
                                {115200U, false, 139U}};
    for (const Setting& setting : settings) {
        SCOPED_TRACE(::testing::Message() << setting.baud << (setting.fifo ? " FIFO" : ""));
        ASSERT_EQ(InitConsole(setting.baud), HAL_OK);
        if (setting.fifo) {
            USART2->CR1 &= ~USART_CR1_UE;
            USART2->CR1 |= USART_CR1_FIFOEN;
            USART2->CR1 |= USART_CR1_UE;
        }
        EXPECT_EQ(USART2->BRR, setting.brr);
        sent_.clear();
        sent_at_.clear();
        // Three bytes written at once: without the FIFO only the first waits in TDR while
        // the shift register has room for none; with it, all three wait.
        for (uint8_t byte = 'a'; byte <= 'c'; ++byte) {
            while ((USART2->ISR & USART_ISR_TXE_TXFNF) == 0U) {
            }
            USART2->TDR = byte;
        }
        const bool room = (USART2->ISR & USART_ISR_TXE_TXFNF) != 0U;
        EXPECT_EQ(room, setting.fifo) << "room for a fourth byte at once";
        while ((USART2->ISR & USART_ISR_TC) == 0U) {
        }
        ASSERT_EQ(sent_, "abc");
        EXPECT_EQ(sent_at_[2] - sent_at_[1], 10U * setting.brr * sim::TicksPerCycle(16'000'000U));
    }
}

TEST_F(ConsoleUartTest, InitRefusesABaudRateTheKernelClockCannotGive)
{
    // 16 MHz / 16 samples per bit cannot reach 2 Mbit/s.
    EXPECT_EQ(InitConsole(2000000U), HAL_ERROR);
    // The refused set-up must leave the UART disabled, not running at a wrong rate.
    EXPECT_EQ(USART2->CR1 & USART_CR1_UE, 0U);
}

TEST_F(ConsoleUartTest, ReceivesBytesAsTheyArriveAtTheLineRate)
{
    ASSERT_EQ(InitConsole(), HAL_OK);
    const sim::Ticks start = sim::Now();
    sim::UartHostSend('H');
    sim::UartHostSend('Z');
    // Queuing takes no virtual time: both bytes are still on their way until the receive below
    // lets time pass.
    EXPECT_EQ(sim::UartHostPending(), 2U);

    uint8_t byte = 0U;
    ASSERT_EQ(HAL_UART_Receive(&uart_, &byte, 1U, 100U), HAL_OK);
    EXPECT_EQ(byte, 'H');
    const sim::Ticks frame = 10U * 139U * sim::TicksPerCycle(16'000'000U);
    EXPECT_GE(sim::Now() - start, frame);
    EXPECT_LT(sim::Now() - start, frame + sim::UsToTicks(5));
    ASSERT_EQ(HAL_UART_Receive(&uart_, &byte, 1U, 100U), HAL_OK);
    EXPECT_EQ(byte, 'Z');
    // Still measured from the first start: the second byte follows the first without a gap, so it
    // cannot be complete before two frames, about 174 us, have passed.
    EXPECT_GE(sim::Now() - start, 2U * frame);
    EXPECT_EQ(sim::UartHostPending(), 0U);
}

TEST_F(ConsoleUartTest, ReceiveLoopTakesEveryByteOfALineSentBackToBack)
{
    // The console loop reads the tick several times between receives (a time stamp,
    // its time-out checks); none of those reads may let time skip a byte.
    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    ASSERT_EQ(InitConsole(), HAL_OK);
    for (char c : std::string("A360\r")) {
        sim::UartHostSend(static_cast<uint8_t>(c));
    }
    std::string received;
    // With the FIFO off only one unread byte is held, and a frame lasts about 87 us. Repeated
    // reads of an unchanged tick are made to cost more and more time, so six in a row must stay
    // cheap enough not to run past the next byte.
    for (int i = 0; i < 5; ++i) {
        for (int stamp = 0; stamp < 6; ++stamp) {
            (void)HAL_GetTick();
        }
        uint8_t byte = 0U;
        ASSERT_EQ(HAL_UART_Receive(&uart_, &byte, 1U, 100U), HAL_OK) << i;
        received += static_cast<char>(byte);
    }
    EXPECT_EQ(received, "A360\r");
    // A lost byte would also leave the overrun flag set, even if the text happened to match.
    EXPECT_EQ(USART2->ISR & USART_ISR_ORE, 0U);
}

TEST_F(ConsoleUartTest, ReceiveTimesOutAtItsHundredthTickInFewPasses)
{
    for (const bool pll : {false, true}) {
        SCOPED_TRACE(pll ? "170 MHz" : "16 MHz");
        if (pll) {
            ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
        }
        ASSERT_EQ(InitConsole(), HAL_OK);
        const uint64_t accesses = sim::BusAccesses();
        uint8_t byte = 0x55U;
        ExpectTimeOutEndsAtItsTick(
            100U, [this, &byte] { return HAL_UART_Receive(&uart_, &byte, 1U, 100U); });
        EXPECT_EQ(byte, 0x55U);
        // A pass per tick instead of one per few cycles (about 5.7 million at 170 MHz).
        EXPECT_LT(sim::BusAccesses() - accesses, 1000U);
    }
}

TEST_F(ConsoleUartTest, OverrunGivesTheHeldByteThenAnErrorAndTheLineRecovers)
{
    ASSERT_EQ(InitConsole(), HAL_OK);
    sim::UartHostSend('a');
    sim::UartHostSend('b');  // arrives while 'a' is still unread: lost
    WaitMs(2);
    EXPECT_NE(USART2->ISR & USART_ISR_ORE, 0U);

    uint8_t byte = 0U;
    // The held byte is already there, so this call succeeds in spite of the overrun flag. The next
    // call has no byte to take and fails on the flag instead of waiting out its 100 ms, clearing
    // it as it returns.
    EXPECT_EQ(HAL_UART_Receive(&uart_, &byte, 1U, 100U), HAL_OK);
    EXPECT_EQ(byte, 'a');
    EXPECT_EQ(HAL_UART_Receive(&uart_, &byte, 1U, 100U), HAL_ERROR);
    EXPECT_EQ(USART2->ISR & USART_ISR_ORE, 0U) << "the error is reported once";

    sim::UartHostSend('c');
    EXPECT_EQ(HAL_UART_Receive(&uart_, &byte, 1U, 100U), HAL_OK);
    EXPECT_EQ(byte, 'c');
}

TEST_F(ConsoleUartTest, InjectedOverrunLosesOneByteAndOrecfClearsTheFlag)
{
    ASSERT_EQ(InitConsole(), HAL_OK);
    TestFaults().uart_overrun = true;
    sim::UartHostSend('x');
    WaitMs(1);
    // Comparing both bits at once shows that the overrun is flagged and that no byte is held,
    // unlike a real overrun, where the earlier byte stays readable.
    EXPECT_EQ(USART2->ISR & (USART_ISR_ORE | USART_ISR_RXNE_RXFNE), USART_ISR_ORE);
    EXPECT_FALSE(TestFaults().uart_overrun) << "the fault acts once";
    // Cleared by hand here, since no receive call runs that would do it. Otherwise the receive of
    // 'y' could end in an error.
    USART2->ICR = USART_ICR_ORECF;
    EXPECT_EQ(USART2->ISR & USART_ISR_ORE, 0U);

    sim::UartHostSend('y');
    uint8_t byte = 0U;
    EXPECT_EQ(HAL_UART_Receive(&uart_, &byte, 1U, 100U), HAL_OK);
    EXPECT_EQ(byte, 'y');
}

TEST_F(ConsoleUartTest, WithItsFifoTheUartHoldsEightBytesWithoutItOne)
{
    ASSERT_EQ(InitConsole(), HAL_OK);
    EXPECT_EQ(USART2->CR1 & (USART_CR1_FIFOEN | USART_CR1_UE), USART_CR1_UE);

    // The FIFO on (it may change only while the UART is off): eight bytes wait unread.
    USART2->CR1 &= ~USART_CR1_UE;
    USART2->CR1 |= USART_CR1_FIFOEN;
    USART2->CR1 |= USART_CR1_UE;
    for (char c : std::string("12345678")) {
        sim::UartHostSend(static_cast<uint8_t>(c));
    }
    // Eight frames take about 0.7 ms, so all of them have arrived before the overrun flag is
    // checked.
    WaitMs(2);
    EXPECT_EQ(USART2->ISR & USART_ISR_ORE, 0U);
    uint8_t bytes[8] = {};
    ASSERT_EQ(HAL_UART_Receive(&uart_, bytes, 8U, 100U), HAL_OK);
    EXPECT_EQ(std::string(bytes, bytes + 8), "12345678");

    ASSERT_EQ(HAL_UARTEx_DisableFifoMode(&uart_), HAL_OK);
    // Switching the FIFO off needs the UART disabled for a moment; it must be enabled again
    // afterwards, or the next two bytes would not be received.
    EXPECT_EQ(USART2->CR1 & (USART_CR1_FIFOEN | USART_CR1_UE), USART_CR1_UE);
    sim::UartHostSend('1');
    sim::UartHostSend('2');
    WaitMs(1);
    EXPECT_NE(USART2->ISR & USART_ISR_ORE, 0U);
}

// CR2 fields of the reference manual (the register header names only STOP).
constexpr uint32_t kCr2Slven = 1U << 0U;
constexpr uint32_t kCr2DisNss = 1U << 3U;
constexpr uint32_t kCr2Lbdie = 1U << 6U;
constexpr uint32_t kCr2Abren = 1U << 20U;
constexpr uint32_t kCr2Abrmod0 = 1U << 21U;
constexpr uint32_t kCr2Rtoen = 1U << 23U;
constexpr uint32_t kCr2Add = 0x5AU << 24U;

// A write of the enabled console's CR1 or CR2, idle or with a byte on the line.
struct UsartWriteCase {
    const char* what;
    uint32_t cr1;       // CR1 after the set-up (UE, TE and RE set)
    bool cr2;           // the write is of CR2 (else of CR1)
    uint32_t value;     // CR2's new value, or the CR1 bits cleared
    bool sending;       // a byte is on the line when the write comes
    const char* words;  // the rule broken, or nullptr
};

void PrintTo(const UsartWriteCase& c, std::ostream* os)
{
    *os << c.what;
}

class UsartWriteRuleTest : public ConsoleUartTest,
                           public ::testing::WithParamInterface<UsartWriteCase> {};

TEST_P(UsartWriteRuleTest, OnlyTheManualsRulesAreReported)
{
    const UsartWriteCase& c = GetParam();
    ASSERT_EQ(InitConsole(), HAL_OK);
    USART2->CR1 = c.cr1;
    USART2->CR2 = USART2->CR2 | (c.cr2 ? (c.value & kCr2Abren) : 0U);
    const ExpectRuleBreaks rules;
    if (c.sending) {
        USART2->TDR = 'x';
    }
    if (c.cr2) {
        USART2->CR2 = c.value;
    } else {
        USART2->CR1 = c.cr1 & ~c.value;
    }
    const char* reg = c.cr2 ? "USART2 CR2" : "USART2 CR1";
    EXPECT_TRUE(BrokeOnly(rules, c.words == nullptr ? nullptr : reg, c.words)) << c.what;
}

constexpr uint32_t kTxRx = USART_CR1_UE | USART_CR1_TE | USART_CR1_RE;
constexpr uint32_t kTx = USART_CR1_UE | USART_CR1_TE;

INSTANTIATE_TEST_SUITE_P(
    Usart, UsartWriteRuleTest,
    ::testing::Values(
        UsartWriteCase{"RTOEN, ABREN, LBDIE, DIS_NSS and SLVEN are free", kTxRx, true,
                       kCr2Rtoen | kCr2Abren | kCr2Lbdie | kCr2DisNss | kCr2Slven, false, nullptr},
        UsartWriteCase{"STOP only with UE = 0", kTxRx, true, UART_STOPBITS_2, false, "UE = 0"},
        UsartWriteCase{"ADD with the receiver on", kTxRx, true, kCr2Add, false, "RE = 0"},
        UsartWriteCase{"ADD with the receiver off", kTx, true, kCr2Add, false, nullptr},
        UsartWriteCase{"ABRMOD with ABREN = 1", kTxRx, true, kCr2Abren | kCr2Abrmod0, false,
                       "ABREN = 0"},
        UsartWriteCase{"TE cleared during a transmission", kTxRx, false, USART_CR1_TE, true,
                       "TE cleared during a transmission"},
        UsartWriteCase{"TE cleared once TC is set", kTxRx, false, USART_CR1_TE, false, nullptr},
        UsartWriteCase{"UE cleared during a transmission", kTxRx, false, USART_CR1_UE, true,
                       "UE cleared before TC"},
        UsartWriteCase{"UE cleared once TC is set", kTxRx, false, USART_CR1_UE, false, nullptr}));

}  // namespace
