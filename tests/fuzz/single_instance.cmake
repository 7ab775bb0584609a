# libFuzzer target of the single-instance message reader (clang only; see run.sh).
kestrafel_fuzzer(single_instance_message_fuzz SOURCES single_instance_message_fuzz.cpp
  LIBS kestrafel_single_instance_message)
