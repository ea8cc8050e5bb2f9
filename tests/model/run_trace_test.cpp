#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fresh_board.h"
#include "monitor/run_watch.h"
#include "motor/motor_source.h"
#include "plant/bench_plant.h"
#include "platform/registers.h"
#include "sim/board.h"

namespace {

// An empty field between two commas is kept, but a trailing comma adds no last field, and an empty
// line gives an empty vector.
std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, ',')) {
        fields.push_back(field);
    }
    return fields;
}

// The trace has a row every 100 us with all its columns; a still rotor at its start angle
// reads what the angle sensor gives for it.
TEST(RunTraceTest, WritesARowEveryHundredMicroseconds)
{
    const std::string path =
        ::testing::TempDir() + "oryx_run_trace_test_" + std::to_string(::getpid()) + ".csv";
    {
        StartFreshBoard();
        bench::MotorParams params;
        params.start_angle_deg = 40.0;
        bench::InjectedFaults faults;
        bench::MotorSource motor(params, 409.357, faults);
        bench::BenchPlant plant(motor, bench::SensorParams{}, 1U, faults);
        sim::SetPlant(&plant);
        bench::RunWatch watch(motor, 409.357, path, false);
        watch.TracePlant(plant);
        watch.Start();
        RCC->AHB2ENR |= RCC_AHB2ENR_GPIOAEN;  // its reads below let time run
        while (sim::Now() < sim::UsToTicks(1050)) {
            (void)static_cast<uint32_t>(GPIOA->IDR);
        }
        sim::SetPlant(nullptr);
    }
    std::ifstream file(path);
    std::string line;
    ASSERT_TRUE(std::getline(file, line));
    EXPECT_EQ(line,
              "time_s,motor_angle_deg,output_angle_deg,motor_speed_rpm,output_speed_rpm,"
              "sensor_raw,i_u_a,i_v_a,i_w_a,ccr1,ccr2,ccr3,gates_driven,bus_v,spi_angle_raw,adc_u,"
              "adc_v,adc_w,script_actions");
    std::vector<std::vector<std::string>> rows;
    while (std::getline(file, line)) {
        rows.push_back(Split(line));
    }
    ASSERT_EQ(rows.size(), 11U);  // 0, 100, ..., 1000 us
    for (std::size_t i = 0; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 19U);
        EXPECT_EQ(rows[i][13], "48.000");  // a stiff bus
        EXPECT_NEAR(std::stod(rows[i][0]), 100e-6 * static_cast<double>(i), 1e-9);
        EXPECT_EQ(rows[i][1], "40.0000");
        EXPECT_EQ(rows[i][2], "5.00000");  // through the 8:1 gear
        // 409.357 - 40/360 x 16384 = -1411.0 -> 14972 after the wrap
        EXPECT_EQ(rows[i][5], "14972");
        EXPECT_EQ(rows[i][12], "0");
        // No exchange and no conversion yet: what the firmware was given is still 0; no
        // script.
        for (std::size_t k = 14; k < 19; ++k) {
            EXPECT_EQ(rows[i][k], "0");
        }
    }
    std::remove(path.c_str());
}

}  // namespace
