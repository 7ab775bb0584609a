# libFuzzer targets of the page command bridge: the readers of what any page or
# frame can send (clang only; see run.sh).
kestrafel_fuzzer(ipc_request_fuzz SOURCES ipc_request_fuzz.cpp LIBS kestrafel_bridge_wire)
kestrafel_fuzzer(fallback_message_fuzz SOURCES fallback_message_fuzz.cpp LIBS kestrafel_bridge_wire)
