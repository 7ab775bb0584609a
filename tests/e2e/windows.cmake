# The shell's windows, pages and navigation policy end to end.
kestrafel_e2e_test(windows_e2e_test SOURCES windows_test.cpp)
