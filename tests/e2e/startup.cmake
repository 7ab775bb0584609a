# Start-up and exit: later launches, the window-state file, the orderly exit.
kestrafel_e2e_test(startup_e2e_test SOURCES startup_test.cpp)
