# Hostile pages and frames against the built shell: what they send through
# either channel of the bridge, and foreign pages that try to stay in a window.
# The status-bar host clicks "Lock now" for the events after a bounce.
kestrafel_e2e_test(hostile_e2e_test
  SOURCES hostile_test.cpp ../support/status_notifier_host.cpp
  LIBS PkgConfig::GIO)
target_include_directories(hostile_e2e_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
