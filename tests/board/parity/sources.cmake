# The parity harness's sources (paths from tests/board), for the host and the Cortex-M4
# alike; the firmware under test is its board-free core target, oryx_firmware_core. A
# new board-free firmware source joins that target, with its cases here.
set(ORYX_PARITY_HARNESS_SOURCES
  parity/parity_main.cpp
  parity/cases_vector.cpp
  parity/cases_control.cpp
  parity/cases_records.cpp
  parity/cases_control_loop.cpp)
