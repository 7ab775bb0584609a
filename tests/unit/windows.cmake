# Navigation policy, the app-asset path-to-key rule, the embedded pages, and the
# windows module's pure parts (origin script, quick placement).
kestrafel_unit_test(config_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/config_test.cpp LIBS kestrafel_shell_core)
kestrafel_unit_test(asset_key_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/asset_key_test.cpp LIBS kestrafel_webview)
kestrafel_unit_test(windows_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/windows_test.cpp LIBS kestrafel_shell_core)
kestrafel_unit_test(embedded_assets_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/embedded_assets_test.cpp
                    LIBS kestrafel_manifest)
target_compile_definitions(embedded_assets_test PRIVATE KESTRAFEL_SHELL_DIR="${PROJECT_SOURCE_DIR}/shell")
