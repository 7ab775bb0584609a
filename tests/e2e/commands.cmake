# Page commands and browser sign-in end to end.
kestrafel_e2e_test(commands_e2e_test SOURCES commands_test.cpp)
