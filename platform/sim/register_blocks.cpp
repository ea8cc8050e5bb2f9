// The register blocks of the simulated board: the objects the instance names (TIM1,
// USART2, ...) point at. Their accesses go through the bus to the models.
#include "platform/registers.h"

namespace sim::blocks {

TIM_TypeDef tim1;
ADC_TypeDef adc1;
ADC_Common_TypeDef adc12_common;
USART_TypeDef usart2;
SPI_TypeDef spi1;
GPIO_TypeDef gpioa;
GPIO_TypeDef gpiob;
GPIO_TypeDef gpioc;
GPIO_TypeDef gpiof;
RCC_TypeDef rcc;
FLASH_TypeDef flash;
PWR_TypeDef pwr;
SYSCFG_TypeDef syscfg;
DBGMCU_TypeDef dbgmcu;
DWT_Type dwt;
CoreDebug_Type core_debug;
SCB_Type scb;
SysTick_Type systick;
NVIC_Type nvic;

}  // namespace sim::blocks
