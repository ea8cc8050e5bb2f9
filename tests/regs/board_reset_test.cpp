// A reset of the board between two programs: what the models worked out for the first
// must not reach the second, which finds every register at its reset value without
// writing it again.
#include "board_fixture.h"
#include "chip_rule_guard.h"
#include "tim_adc_spi_plant.h"

namespace {

void StartAdc(ADC_HandleTypeDef* hadc)
{
    ASSERT_EQ(ConfigureClock170MHz().clk, HAL_OK);
    ASSERT_EQ(InitAdc1(hadc), HAL_OK);
}

void RunSoftwareSequence(ADC_HandleTypeDef* hadc)
{
    ASSERT_EQ(HAL_ADCEx_InjectedStart(hadc), HAL_OK);
    while ((ADC1->ISR & ADC_ISR_JEOS) == 0U) {
    }
}

void DriveCh1()
{
    __HAL_RCC_TIM1_CLK_ENABLE();
    TIM1->CCER = TIM_CCER_CC1E;
    TIM1->BDTR = TIM_BDTR_MOE;
}

struct AcrossAReset {
    const char* what;
    void (*before)();  // the first program
    void (*after)();   // the second, which checks what it finds
};

const AcrossAReset kAcrossAReset[] = {
    {"ADC1's injected sequence: one rank of channel 0 at reset",
     [] {
         RecordingPlant plant;
         ADC_HandleTypeDef hadc = {};
         ASSERT_NO_FATAL_FAILURE(StartAdc(&hadc));
         ADC_InjectionConfTypeDef config = {};
         config.InjectedSamplingTime = ADC_SAMPLETIME_24CYCLES_5;
         config.InjectedNbrOfConversion = 2U;
         config.ExternalTrigInjecConv = ADC_INJECTED_SOFTWARE_START;
         config.ExternalTrigInjecConvEdge = ADC_EXTERNALTRIGINJECCONV_EDGE_NONE;
         for (const uint32_t rank : {1U, 2U}) {
             config.InjectedChannel = rank == 1U ? ADC_CHANNEL_1 : ADC_CHANNEL_2;
             config.InjectedRank = rank;
             ASSERT_EQ(HAL_ADCEx_InjectedConfigChannel(&hadc, &config), HAL_OK);
         }
         ASSERT_NO_FATAL_FAILURE(RunSoftwareSequence(&hadc));
         EXPECT_EQ(plant.samples.size(), 2U);
     },
     [] {
         RecordingPlant plant;
         ADC_HandleTypeDef hadc = {};
         ASSERT_NO_FATAL_FAILURE(StartAdc(&hadc));
         ASSERT_NO_FATAL_FAILURE(RunSoftwareSequence(&hadc));
         ASSERT_EQ(plant.samples.size(), 1U);
         EXPECT_EQ(plant.samples[0].channel, 0U);
     }},
    {"SPI1's status: only TXE with the FIFOs empty",
     [] {
         __HAL_RCC_SPI1_CLK_ENABLE();
         SPI1->CR2 = (7U << SPI_CR2_DS_Pos) | SPI_CR2_FRXTH;
         SPI1->CR1 = SPI_CR1_MSTR | SPI_CR1_SSI | SPI_CR1_SSM | SPI_CR1_SPE;
         EXPECT_EQ(SPI1->SR, SPI_SR_TXE);
     },
     [] {
         __HAL_RCC_SPI1_CLK_ENABLE();
         EXPECT_EQ(SPI1->SR, SPI_SR_TXE);
     }},
    {"TIM1's gate pins: PA8 is no longer the timer's",
     [] {
         RecordingPlant plant;
         Pa8ToTim1Ch1();
         DriveCh1();
         EXPECT_TRUE(plant.pwm.back().high_driven[0]);
     },
     [] {
         RecordingPlant plant;
         DriveCh1();
         ASSERT_FALSE(plant.pwm.empty());
         EXPECT_FALSE(plant.pwm.back().high_driven[0]);
     }},
    {"the blocks' clocks: GPIOA's is off again",
     [] {
         __HAL_RCC_GPIOA_CLK_ENABLE();
         (void)static_cast<uint32_t>(GPIOA->IDR);
     },
     [] {
         const ExpectRuleBreaks unclocked;
         (void)static_cast<uint32_t>(GPIOA->IDR);
         EXPECT_TRUE(BrokeOnly(unclocked, "GPIOA", "bus clock is off"));
     }},
    {"TIM1's TRGO: ADC1 no longer acts on its falling edges",
     [] {
         ADC_HandleTypeDef hadc = {};
         ASSERT_NO_FATAL_FAILURE(StartAdc(&hadc));
         ADC_InjectionConfTypeDef config = {};
         config.InjectedChannel = ADC_CHANNEL_1;
         config.InjectedRank = 1U;
         config.InjectedSamplingTime = ADC_SAMPLETIME_24CYCLES_5;
         config.InjectedNbrOfConversion = 1U;
         config.ExternalTrigInjecConv = ADC_EXTERNALTRIGINJEC_T1_TRGO;
         config.ExternalTrigInjecConvEdge = ADC_EXTERNALTRIGINJECCONV_EDGE_FALLING;
         ASSERT_EQ(HAL_ADCEx_InjectedConfigChannel(&hadc, &config), HAL_OK);
     },
     [] {
         // OC4REF as TRGO, rising and falling once a period, with no listener for either.
         __HAL_RCC_TIM1_CLK_ENABLE();
         TIM1->ARR = 1000U;
         TIM1->CCMR2 = TIM_CCMR2_OC4M_2 | TIM_CCMR2_OC4M_1 | TIM_CCMR2_OC4PE;
         TIM1->CCR4 = 500U;
         TIM1->CR2 = TIM_CR2_MMS_2 | TIM_CR2_MMS_1 | TIM_CR2_MMS_0;
         TIM1->EGR = TIM_EGR_UG;
         TIM1->CR1 = TIM_CR1_CEN;
         HAL_Delay(1);
         EXPECT_NE(TIM1->SR & TIM_SR_UIF, 0U);
     }},
    {"a HardFault armed at a read: cancelled",
     [] {
         __HAL_RCC_GPIOA_CLK_ENABLE();
         sim::TakeHardFaultAtRead(&GPIOA->IDR);
     },
     [] {
         __HAL_RCC_GPIOA_CLK_ENABLE();
         (void)static_cast<uint32_t>(GPIOA->IDR);
         (void)static_cast<uint32_t>(GPIOA->ODR);
     }},
};

TEST(BoardReset, NothingTheModelsKeptReachesTheNextProgram)
{
    for (const AcrossAReset& row : kAcrossAReset) {
        SCOPED_TRACE(row.what);
        StartFreshBoard(&CountTick);
        ASSERT_EQ(HAL_Init(), HAL_OK);
        ASSERT_NO_FATAL_FAILURE(row.before());
        StartFreshBoard(&CountTick);
        ASSERT_EQ(HAL_Init(), HAL_OK);
        ASSERT_NO_FATAL_FAILURE(row.after());
    }
}

}  // namespace
