# The main-thread check of platform/base (its death test runs in debug builds:
# the asan preset).
kestrafel_unit_test(main_thread_test SOURCES main_thread_test.cpp LIBS kestrafel_base Threads::Threads)
