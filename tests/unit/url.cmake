# URL Standard, form-urlencoded, URL Pattern and glob (platform/url).
kestrafel_unit_test(url_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_test.cpp LIBS kestrafel_url nlohmann_json::nlohmann_json)
kestrafel_unit_test(url_pattern_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_pattern_test.cpp LIBS kestrafel_url nlohmann_json::nlohmann_json)
kestrafel_unit_test(form_urlencoded_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/form_urlencoded_test.cpp LIBS kestrafel_url nlohmann_json::nlohmann_json)
kestrafel_unit_test(glob_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/glob_test.cpp LIBS kestrafel_url)
kestrafel_unit_test(url_differential_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_differential_test.cpp LIBS kestrafel_url nlohmann_json::nlohmann_json)
# The URL Standard's reference implementation, a test-only npm package that
# tools/deps.sh installs into the build tree; the test skips without it.
target_compile_definitions(url_differential_test PRIVATE KESTRAFEL_NPM_DIR="${PROJECT_SOURCE_DIR}/build/npm/node_modules")
