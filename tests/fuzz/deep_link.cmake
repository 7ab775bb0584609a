# libFuzzer target of deep links from a later launch's arguments to a route
# (clang only; see run.sh).
kestrafel_fuzzer(deep_link_fuzz SOURCES deep_link_fuzz.cpp LIBS kestrafel_shell_core)
