// Friction feed-forward of the speed loop, fading out with speed, and the one-time
// start-up boost that replaces it until the motor is seen turning or 0.5 s pass.
#pragma once

#include <cstdint>

constexpr int32_t SPEED_FRICTION_FF_COUNTS = 12;                 // feed-forward at low speed
constexpr int32_t SPEED_FRICTION_FADE_START_RPM_X10 = 100;       // fades above this |reference|
constexpr int32_t SPEED_FRICTION_FADE_END_RPM_X10 = 200;         // zero from this |reference| on
constexpr int32_t SPEED_STARTUP_BOOST_COUNTS = 20;               // replaces the friction term
constexpr int32_t SPEED_STARTUP_ARM_RPM_X10 = 20;                // |reference| that arms the boost
constexpr int32_t SPEED_STARTUP_RELEASE_RPM_X10 = 60;            // speed that counts toward release
constexpr uint32_t SPEED_STARTUP_RELEASE_CONFIRM_UPDATES = 25U;  // such updates in a row
constexpr uint32_t SPEED_STARTUP_MAX_UPDATES = 250U;  // most boosted updates: 0.5 s at 500 Hz

// Start-up boost states: one boost per run, never back to 0 or 1 within it.
constexpr uint8_t SPEED_STARTUP_NOT_ARMED = 0U;
constexpr uint8_t SPEED_STARTUP_BOOSTING = 1U;
constexpr uint8_t SPEED_STARTUP_RELEASED = 2U;

// Why the boost ended in this call.
constexpr uint8_t SPEED_RELEASE_NONE = 0U;
constexpr uint8_t SPEED_RELEASE_BY_SPEED = 1U;
constexpr uint8_t SPEED_RELEASE_BY_TIMEOUT = 2U;

// Signed feed-forward in counts for a speed reference. Stage 0 (zero current) and a
// zero reference give 0 and leave the boost state untouched. Always writes
// *startup_active and *release_reason.
int32_t Speed_FrictionFeedforward(uint32_t stage_index, int32_t ref_rpm_x10,
                                  int32_t measured_rpm_x10, uint8_t* startup_state,
                                  uint32_t* startup_updates, uint8_t* startup_active,
                                  uint32_t* release_confirm_updates, uint8_t* release_reason);
