// Placeholders until the angle-sensor work lands: the SPI handle is named and every
// reading fails, so the preflight cannot pass.
#include "vector/enc14.h"

#include <cstdio>

#include "power/power_stage.h"

SPI_HandleTypeDef hspi1;

void MX_SPI1_Init(void)
{
    hspi1.Instance = SPI1;
}

HAL_StatusTypeDef Vector_ENC14Read(uint16_t* raw)
{
    *raw = 0U;
    return HAL_ERROR;
}

HAL_StatusTypeDef Vector_ENC14BusOffTest(void)
{
    PowerStage_AllOff();
    printf(
        "ENC14 5KHZ BUS-OFF: samples=%lu errors=%lu overruns=%lu first=%u last=%u span=%lu "
        "result=%s\r\n",
        0UL, 0UL, 0UL, 0U, 0U, 0UL, "FAIL");
    return HAL_ERROR;
}
