// The speed measurement of a run: a moving window of the last 50 per-step angle
// changes, kept as a running sum over a fixed ring, giving the measured speed and the
// hard over-speed trip.
#pragma once

#include <cstdint>

constexpr uint32_t SPEED_WINDOW_SAMPLES = 50U;  // control steps in the window
// Duration the window stands for in the speed scale: 9978 us, not the nominal 10000.
constexpr int64_t SPEED_WINDOW_US = 9978;
// A window sum of 1910 counts in 9.978 ms is 701.0 motor rpm.
constexpr int32_t SPEED_HARD_LIMIT_COUNTS = 1910;
constexpr int32_t SPEED_HARD_LIMIT_RPM_X10 = 7000;

struct SpeedWindow_t {
    int16_t ring[SPEED_WINDOW_SAMPLES];
    uint32_t count;  // entries filled, 0..50
    uint32_t index;  // once full: slot of the oldest entry, 0..49
    int32_t sum;     // sum of the entries
};

// Empties the window.
void SpeedWindow_Clear(SpeedWindow_t* window);

// Adds one control step's angle change (|delta| <= 64 in a run); once the window is
// full the oldest entry makes room.
void SpeedWindow_Add(SpeedWindow_t* window, int32_t raw_delta);

// 1 once 50 entries are in the window.
uint8_t SpeedWindow_Full(const SpeedWindow_t* window);

// 1 when the full window's |sum| reaches 1910 counts; never while it fills.
uint8_t SpeedWindow_OverSpeed(const SpeedWindow_t* window);

// Measured speed in motor rpm x 10 of the full window, 0 while it fills:
// sum x (-600000000) / (16384 x 9978), truncated. The minus sign makes a decreasing
// sensor reading a positive (logical forward) speed; one count is 3.67 rpm_x10.
int32_t SpeedWindow_MeasuredRpmX10(const SpeedWindow_t* window);
