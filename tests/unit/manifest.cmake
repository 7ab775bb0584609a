# The compiled-in manifest, the text table, command admission and the
# preferred-languages stand-in.
kestrafel_unit_test(catalogues_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/catalogues_test.cpp LIBS kestrafel_manifest)
kestrafel_unit_test(access_table_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/access_table_test.cpp LIBS kestrafel_manifest)
kestrafel_unit_test(manifest_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/manifest_test.cpp
  LIBS kestrafel_manifest PkgConfig::SODIUM)
kestrafel_unit_test(i18n_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/i18n_test.cpp LIBS kestrafel_shell_core)
kestrafel_unit_test(authority_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/authority_test.cpp LIBS kestrafel_bridge)
kestrafel_unit_test(preferred_languages_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/preferred_languages_test.cpp
  LIBS kestrafel_core_foundation)
