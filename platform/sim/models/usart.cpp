#include "models/usart.h"

#include <utility>

#include "chip_rules.h"
#include "model_events.h"
#include "platform/registers.h"
#include "wide_int.h"

namespace sim {

namespace {

constexpr uint32_t kCr1 = offsetof(USART_TypeDef, CR1);
constexpr uint32_t kCr2 = offsetof(USART_TypeDef, CR2);
constexpr uint32_t kCr3 = offsetof(USART_TypeDef, CR3);
constexpr uint32_t kBrr = offsetof(USART_TypeDef, BRR);
constexpr uint32_t kGtpr = offsetof(USART_TypeDef, GTPR);
constexpr uint32_t kRtor = offsetof(USART_TypeDef, RTOR);
constexpr uint32_t kIsr = offsetof(USART_TypeDef, ISR);
constexpr uint32_t kIcr = offsetof(USART_TypeDef, ICR);
constexpr uint32_t kRdr = offsetof(USART_TypeDef, RDR);
constexpr uint32_t kTdr = offsetof(USART_TypeDef, TDR);
constexpr uint32_t kPresc = offsetof(USART_TypeDef, PRESC);

constexpr std::size_t kFifoDepth = 8U;
constexpr uint64_t kPrescalerDivisor[16] = {1,  2,  4,   6,   8,   10,  12,  16,
                                            32, 64, 128, 256, 256, 256, 256, 256};
// An unconfigured receiver: the host still sends at the console's 115200 baud.
constexpr uint64_t kNominalBaud = 115200U;
constexpr uint32_t kMinBrr = 16U;

// Bits the USART takes only while it is disabled (UE = 0): the frame format, the
// oversampling, the FIFO and the driver-enable timing of CR1; in CR2 the bit order, the
// inversions and swap, LIN mode, the stop bits, the clock pin, the break length and the
// address length (RTOEN, ABREN, LBDIE, DIS_NSS and SLVEN are free, ADD and ABRMOD have
// rules of their own); the line modes of CR3; the whole of BRR and PRESC.
constexpr uint32_t kCr2DisabledOnly = 0x000FFF30U;
// CR2.ADD needs only the receiver off (RE = 0), CR2.ABRMOD only auto baud rate off.
constexpr uint32_t kCr2Add = 0xFF000000U;
constexpr uint32_t kCr2Abrmod = 0x00600000U;
constexpr uint32_t kCr2Abren = 1U << 20U;
constexpr uint32_t kCr1DisabledOnly = USART_CR1_M0 | USART_CR1_M1 | USART_CR1_OVER8 |
                                      USART_CR1_PCE | USART_CR1_PS | (1U << 11U) |
                                      USART_CR1_FIFOEN | (0x3FFU << 16U);
constexpr uint32_t kCr3DisabledOnly = 0x0000FB3EU;

struct DisabledOnlyField {
    uint32_t offset;
    uint32_t mask;
    const char* name;
};
constexpr DisabledOnlyField kDisabledOnly[] = {
    {kCr1, kCr1DisabledOnly, "USART2 CR1"}, {kCr2, kCr2DisabledOnly, "USART2 CR2"},
    {kCr3, kCr3DisabledOnly, "USART2 CR3"}, {kBrr, 0xFFFFU, "USART2 BRR"},
    {kPresc, 0xFU, "USART2 PRESC"},
};

}  // namespace

UsartModel::UsartModel(const RccModel& rcc, BoardFaults* const& faults) : rcc_(rcc), faults_(faults)
{
}

void UsartModel::Reset()
{
    cr1_ = cr2_ = cr3_ = brr_ = gtpr_ = rtor_ = presc_ = 0U;
    overrun_ = false;
    transmission_complete_ = true;
    rx_data_.clear();
    rdr_ = 0U;
    tx_data_.clear();
    shifting_ = false;
    ++tx_generation_;
    // Bytes on their way from the host keep arriving: the wire is outside the board.
}

void UsartModel::ClearWire()
{
    host_queue_.clear();
    host_frame_on_wire_ = false;
}

bool UsartModel::IsPollable(uint32_t offset) const
{
    return offset == kIsr;
}

bool UsartModel::HasPendingEvents() const
{
    return Model::HasPendingEvents() || host_frame_on_wire_;
}

bool UsartModel::IsClocked() const
{
    return rcc_.Enabled(offsetof(RCC_TypeDef, APB1ENR1), RCC_APB1ENR1_USART2EN);
}

bool UsartModel::Enabled(uint32_t direction) const
{
    return (cr1_ & USART_CR1_UE) != 0U && (cr1_ & direction) != 0U;
}

std::size_t UsartModel::FifoDepth() const
{
    return (cr1_ & USART_CR1_FIFOEN) != 0U ? kFifoDepth : 1U;
}

uint32_t UsartModel::DataMask() const
{
    // M1:M0 = 10 gives 7 data bits, 01 gives 9, 00 gives 8; parity takes the top one.
    uint32_t mask = 0xFFU;
    if ((cr1_ & USART_CR1_M1) != 0U) {
        mask = 0x7FU;
    } else if ((cr1_ & USART_CR1_M0) != 0U) {
        mask = 0x1FFU;
    }
    return (cr1_ & USART_CR1_PCE) != 0U ? (mask >> 1U) : mask;
}

Ticks UsartModel::FrameTicks() const
{
    uint64_t data_bits = 8U;
    if ((cr1_ & USART_CR1_M1) != 0U) {
        data_bits = 7U;
    } else if ((cr1_ & USART_CR1_M0) != 0U) {
        data_bits = 9U;
    }
    // STOP: 00 one stop bit, 01 half, 10 two, 11 one and a half.
    constexpr uint64_t kStopHalves[4] = {2U, 1U, 4U, 3U};
    const uint64_t half_bits =
        2U + 2U * data_bits + kStopHalves[(cr2_ & USART_CR2_STOP_Msk) >> USART_CR2_STOP_Pos];

    const uint64_t kernel = rcc_.Clocks().usart2_kernel_hz;
    if ((cr1_ & USART_CR1_UE) == 0U || kernel == 0U || brr_ < kMinBrr) {
        return static_cast<Ticks>(kTicksPerSecond * half_bits / (2U * kNominalBaud));
    }
    const bool over8 = (cr1_ & USART_CR1_OVER8) != 0U;
    const uint64_t usartdiv = over8 ? ((brr_ & 0xFFF0U) | ((brr_ & 0x7U) << 1U)) : brr_;
    const Uint128 numerator = static_cast<Uint128>(kTicksPerSecond) * usartdiv *
                              kPrescalerDivisor[presc_ & 0xFU] * half_bits;
    const Uint128 denominator = static_cast<Uint128>(kernel) * (over8 ? 2U : 1U) * 2U;
    return static_cast<Ticks>(numerator / denominator);
}

uint32_t UsartModel::Isr() const
{
    uint32_t isr = 0U;
    if (!rx_data_.empty()) {
        isr |= USART_ISR_RXNE_RXFNE;
    }
    // Without the FIFO, TDR has room only while empty (asked the cheaper way).
    const bool room =
        (cr1_ & USART_CR1_FIFOEN) != 0U ? tx_data_.size() < kFifoDepth : tx_data_.empty();
    if (room) {
        isr |= USART_ISR_TXE_TXFNF;
    }
    if (transmission_complete_) {
        isr |= USART_ISR_TC;
    }
    if (overrun_) {
        isr |= USART_ISR_ORE;
    }
    if (Enabled(USART_CR1_TE)) {
        isr |= USART_ISR_TEACK;
    }
    if (Enabled(USART_CR1_RE)) {
        isr |= USART_ISR_REACK;
    }
    return isr;
}

uint32_t UsartModel::Read(uint32_t offset)
{
    if (offset == kIsr) {
        return Isr();  // asked first: the console's polls read it far more than the rest
    }
    switch (offset) {
        case kCr1:
        case kCr2:
        case kCr3:
        case kBrr:
        case kPresc:
            return Stored(offset);
        case kGtpr:
            return gtpr_;
        case kRtor:
            return rtor_;
        case kRdr:
            // Reading RDR takes the byte: RXNE clears when nothing else waits.
            if (!rx_data_.empty()) {
                rdr_ = rx_data_.front();
                rx_data_.pop_front();
            }
            return rdr_;
        default:
            return 0U;  // RQR, ICR and TDR read as 0
    }
}

uint32_t UsartModel::Stored(uint32_t offset) const
{
    switch (offset) {
        case kCr1:
            return cr1_;
        case kCr2:
            return cr2_;
        case kCr3:
            return cr3_;
        case kBrr:
            return brr_;
        case kPresc:
            return presc_;
        default:
            return 0U;
    }
}

void UsartModel::CheckWrite(uint32_t offset, uint32_t value) const
{
    if ((cr1_ & USART_CR1_UE) == 0U) {
        return;
    }
    // A frame still being sent, or waiting in TDR: TC = 0.
    const bool sending = shifting_ || !tx_data_.empty();
    if (offset == kCr1 && (value & USART_CR1_UE) == 0U) {
        // A write that clears UE disables the USART and may change the rest with it.
        if (sending) {
            BreakRule(USART2_BASE + offset, "USART2 CR1",
                      "UE cleared before TC (clear UE only once the transmission is complete, "
                      "TC = 1)");
        }
        return;
    }
    if (offset == kCr1 && sending && (cr1_ & USART_CR1_TE) != 0U && (value & USART_CR1_TE) == 0U) {
        BreakRule(USART2_BASE + offset, "USART2 CR1",
                  "TE cleared during a transmission (TE should not be reset while data is "
                  "sent: the frame on TX is corrupted)");
    }
    for (const DisabledOnlyField& field : kDisabledOnly) {
        if (field.offset == offset && ((Stored(offset) ^ value) & field.mask) != 0U) {
            BreakRule(USART2_BASE + offset, field.name,
                      "configuration changed while the USART is enabled (only with UE = 0)");
        }
    }
    if (offset != kCr2) {
        return;
    }
    if (((cr2_ ^ value) & kCr2Add) != 0U && (cr1_ & USART_CR1_RE) != 0U) {
        BreakRule(USART2_BASE + offset, "USART2 CR2",
                  "ADD changed while the receiver is enabled (only with RE = 0 or UE = 0)");
    }
    if (((cr2_ ^ value) & kCr2Abrmod) != 0U && (cr2_ & kCr2Abren) != 0U) {
        BreakRule(USART2_BASE + offset, "USART2 CR2",
                  "ABRMOD changed while auto baud rate detection is enabled (only with ABREN "
                  "= 0 or UE = 0)");
    }
}

void UsartModel::Write(uint32_t offset, uint32_t value)
{
    CheckWrite(offset, value);
    switch (offset) {
        case kCr1:
            WriteCr1(value);
            break;
        case kCr2:
            cr2_ = value;
            break;
        case kCr3:
            cr3_ = value;
            break;
        case kBrr:
            brr_ = value & 0xFFFFU;
            break;
        case kGtpr:
            gtpr_ = value & 0xFFFFU;
            break;
        case kRtor:
            rtor_ = value;
            break;
        case kIcr:
            if ((value & USART_ICR_ORECF) != 0U) {
                overrun_ = false;
            }
            if ((value & USART_ICR_TCCF) != 0U) {
                transmission_complete_ = false;
            }
            break;
        case kTdr:
            WriteTdr(value);
            break;
        case kPresc:
            presc_ = value & USART_PRESC_PRESCALER_Msk;
            break;
        default:
            break;  // RQR requests are not modelled; ISR and RDR are read-only
    }
}

void UsartModel::WriteCr1(uint32_t value)
{
    const bool was_enabled = (cr1_ & USART_CR1_UE) != 0U;
    cr1_ = value;
    if (was_enabled && (value & USART_CR1_UE) == 0U) {
        // Disabling stops the UART at once: what is in flight is lost, the flags reset.
        ++tx_generation_;
        shifting_ = false;
        tx_data_.clear();
        transmission_complete_ = true;
        rx_data_.clear();
        overrun_ = false;
    }
}

void UsartModel::WriteTdr(uint32_t value)
{
    if (!Enabled(USART_CR1_TE)) {
        return;
    }
    const uint32_t data = value & DataMask();
    if (tx_data_.size() < FifoDepth()) {
        tx_data_.push_back(data);
    } else {
        tx_data_.back() = data;  // written while full: the waiting byte is replaced
    }
    transmission_complete_ = false;
    if (!shifting_) {
        StartTransmission();
    }
}

void UsartModel::StartTransmission()
{
    shift_register_ = tx_data_.front();
    tx_data_.pop_front();
    shifting_ = true;
    const uint64_t generation = tx_generation_;
    ScheduleModelEvent(*this, Now() + FrameTicks(), [this, generation] {
        if (generation != tx_generation_) {
            return;
        }
        shifting_ = false;
        if (sink_) {
            sink_(static_cast<uint8_t>(shift_register_));
        }
        if (!tx_data_.empty()) {
            StartTransmission();
        } else {
            transmission_complete_ = true;
        }
    });
}

void UsartModel::FlushTransmitter()
{
    if (shifting_ && sink_) {
        sink_(static_cast<uint8_t>(shift_register_));
    }
    for (uint32_t data : tx_data_) {
        if (sink_) {
            sink_(static_cast<uint8_t>(data));
        }
    }
    ++tx_generation_;
    shifting_ = false;
    tx_data_.clear();
    transmission_complete_ = true;
}

void UsartModel::SetTxSink(std::function<void(uint8_t)> sink)
{
    sink_ = std::move(sink);
}

void UsartModel::HostSend(uint8_t byte)
{
    host_queue_.push_back(byte);
    if (!host_frame_on_wire_) {
        StartReception();
    }
}

void UsartModel::StartReception()
{
    host_frame_on_wire_ = true;
    Schedule(Now() + FrameTicks(), [this] { FinishReception(); });
}

void UsartModel::FinishReception()
{
    const uint8_t byte = host_queue_.front();
    host_queue_.pop_front();
    host_frame_on_wire_ = false;
    // The byte counts once its stop bit ends; a receiver that is off or unclocked misses it.
    if (Enabled(USART_CR1_RE) && IsClocked()) {
        if (faults_->uart_overrun) {
            faults_->uart_overrun = false;
            overrun_ = true;
        } else if (rx_data_.size() >= FifoDepth()) {
            overrun_ = true;  // the held bytes stay, the new one is lost
        } else {
            rx_data_.push_back(byte & DataMask());
        }
    }
    if (!host_queue_.empty()) {
        StartReception();
    }
}

}  // namespace sim
