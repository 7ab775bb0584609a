# libFuzzer targets of the update facility's readers of what the update server
# sends (clang only; see run.sh).
kestrafel_fuzzer(release_fuzz SOURCES release_fuzz.cpp LIBS kestrafel_facility_updater)
kestrafel_fuzzer(minisign_fuzz SOURCES minisign_fuzz.cpp LIBS kestrafel_facility_updater)
