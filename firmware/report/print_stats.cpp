#include "report/print_stats.h"

#include "power/power_stage.h"
#include "report/run_report.h"

void Control_PrintStats(int8_t direction, HAL_StatusTypeDef run_status,
                        const SweepRunStats_t* stats)
{
    // The pin is read just before the report's first line, which shows it.
    const bool pb12_high = Pb12High();
    RunReport_Print(direction, run_status == HAL_OK, pb12_high, stats);
}
