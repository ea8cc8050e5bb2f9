# The firmware's board-free core: angles and tables, transforms, the current and speed
# PI, the position laws, friction feed-forward, slews, protection, the records, the
# report's text, the control step and the speed window. Its only include path is
# firmware/, so no platform header can be reached from it (a source that tries does not
# compile). Included by the firmware's build and by the Cortex-M4 programs of the board
# tests, which build it with the cross toolchain.
set(ORYX_FIRMWARE_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/vector/angle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vector/sine_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vector/transforms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vector/modulation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vector/phase_current.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control/current_pi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control/speed_pi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control/friction_feedforward.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control/iq_slew.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control/speed_command.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control/position.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control/speed_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control/control_step.cpp
  ${CMAKE_CURRENT_LIST_DIR}/control/run_setup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/power/current_protection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report/run_stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report/report_values.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report/window_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report/run_report.cpp)

add_library(oryx_firmware_core STATIC ${ORYX_FIRMWARE_CORE_SOURCES})
target_include_directories(oryx_firmware_core PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_options(oryx_firmware_core PRIVATE -fno-exceptions)
oryx_strict_warnings(oryx_firmware_core)
