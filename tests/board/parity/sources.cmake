# What the parity harness is built from, on the host and for the Cortex-M4 alike: the
# firmware's board-free sources (paths from the repository root) and the harness.
# A new board-free firmware source joins here, with its cases in the harness.
set(ORYX_PARITY_FIRMWARE_SOURCES
  firmware/vector/angle.cpp
  firmware/vector/sine_table.cpp
  firmware/vector/transforms.cpp
  firmware/vector/modulation.cpp
  firmware/vector/phase_current.cpp
  firmware/control/current_pi.cpp
  firmware/control/speed_pi.cpp
  firmware/control/friction_feedforward.cpp
  firmware/control/iq_slew.cpp
  firmware/control/speed_command.cpp
  firmware/control/position.cpp
  firmware/control/speed_window.cpp
  firmware/control/control_step.cpp
  firmware/power/current_protection.cpp
  firmware/report/run_stats.cpp
  firmware/report/report_values.cpp
  firmware/report/window_report.cpp
  firmware/report/run_report.cpp)

set(ORYX_PARITY_HARNESS_SOURCES
  parity/parity_main.cpp
  parity/board_stubs.cpp
  parity/cases_vector.cpp
  parity/cases_control.cpp
  parity/cases_records.cpp
  parity/cases_control_loop.cpp)
