# URL Standard, form-urlencoded, URL Pattern and glob (platform/url).
kestrafel_unit_test(url_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_test.cpp LIBS kestrafel_url nlohmann_json::nlohmann_json)
target_include_directories(url_test PRIVATE ${PROJECT_SOURCE_DIR})
kestrafel_unit_test(url_pattern_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/url_pattern_test.cpp LIBS kestrafel_url nlohmann_json::nlohmann_json)
