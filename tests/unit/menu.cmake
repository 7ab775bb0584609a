kestrafel_unit_test(accelerator_test
  SOURCES accelerator_test.cpp
  LIBS kestrafel_webview)
