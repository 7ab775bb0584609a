# libFuzzer targets of platform/url (clang only; see run.sh). kestrafel_url itself is
# instrumented for coverage, and everything runs under AddressSanitizer.
target_compile_options(kestrafel_url PRIVATE -fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
target_link_options(kestrafel_url INTERFACE -fsanitize=address)
foreach(_fuzzer url_parser_fuzz url_pattern_fuzz)
  add_executable(${_fuzzer} ${CMAKE_CURRENT_LIST_DIR}/${_fuzzer}.cpp)
  target_compile_options(${_fuzzer} PRIVATE -fsanitize=fuzzer,address -fno-omit-frame-pointer)
  target_link_options(${_fuzzer} PRIVATE -fsanitize=fuzzer,address)
  target_link_libraries(${_fuzzer} PRIVATE kestrafel_url)
  set_target_properties(${_fuzzer} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endforeach()
