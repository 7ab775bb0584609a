# The end-to-end harness library and kestrafel_e2e_test(). Fragments of
# tests/e2e are included in name order, so this one ("_") comes first; another
# fragment may include it too.
include_guard(GLOBAL)

add_library(kestrafel_e2e_harness STATIC ${CMAKE_CURRENT_LIST_DIR}/harness.cpp)
target_include_directories(kestrafel_e2e_harness PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kestrafel_e2e_harness
  PUBLIC kestrafel_base GTest::gtest PkgConfig::HTTPLIB nlohmann_json::nlohmann_json
  PRIVATE PkgConfig::GTK3)
target_compile_definitions(kestrafel_e2e_harness PRIVATE
  KESTRAFEL_E2E_SHELL="${KESTRAFEL_BUNDLE_BIN_DIR}/kestrafel-desktop"
  KESTRAFEL_E2E_ARTIFACTS="${CMAKE_BINARY_DIR}/e2e-artifacts")

# An end-to-end test: the built shell, the fixture on 127.0.0.1:47811, under
# Xvfb with openbox and a private session bus. End-to-end tests share the port,
# the single-instance socket and the display's focus, so they run one at a time.
function(kestrafel_e2e_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  _kestrafel_sources(_sources ${ARG_SOURCES})
  add_executable(${name} ${_sources})
  target_link_libraries(${name} PRIVATE kestrafel_e2e_harness ${ARG_LIBS})
  add_dependencies(${name} kestrafel-desktop kestrafel_shell)
  add_test(NAME e2e.${name} COMMAND ${PROJECT_SOURCE_DIR}/tests/run-under-x.sh $<TARGET_FILE:${name}>)
  set_tests_properties(e2e.${name} PROPERTIES LABELS e2e TIMEOUT 900 RESOURCE_LOCK kestrafel_e2e)
endfunction()
