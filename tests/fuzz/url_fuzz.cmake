# libFuzzer targets of platform/url (clang only; see run.sh).
kestrafel_fuzzer(url_parser_fuzz SOURCES url_parser_fuzz.cpp LIBS kestrafel_url)
kestrafel_fuzzer(url_pattern_fuzz SOURCES url_pattern_fuzz.cpp LIBS kestrafel_url)
