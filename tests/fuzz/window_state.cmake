# libFuzzer target of the window-state file reader (clang only; see run.sh).
kestrafel_fuzzer(window_state_fuzz SOURCES window_state_fuzz.cpp LIBS kestrafel_facility_window_state)
