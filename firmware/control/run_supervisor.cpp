// Placeholder until the powered-run work lands: no run starts; the record is cleared
// and the stage stays all off.
#include "control/run_supervisor.h"

#include <cstring>

#include "power/power_stage.h"

HAL_StatusTypeDef Control_Run(ControlMode_t control_mode, int8_t direction, int32_t target_value,
                              SweepRunStats_t* stats)
{
    (void)control_mode;
    (void)direction;
    (void)target_value;
    std::memset(stats, 0, sizeof(*stats));
    PowerStage_AllOff();
    return HAL_ERROR;
}
