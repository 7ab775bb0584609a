# The launch-at-login facility against a home folder of the test's own.
kestrafel_unit_test(autostart_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/autostart_test.cpp
  LIBS kestrafel_facility_autostart)
