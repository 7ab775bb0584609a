# Page commands: names and argument reading, browser sign-in (PKCE, start URL,
# deep links), and the opener facility against a stand-in xdg-open.
kestrafel_unit_test(command_args_test SOURCES command_args_test.cpp LIBS kestrafel_shell_core)
kestrafel_unit_test(oauth_test SOURCES oauth_test.cpp LIBS kestrafel_shell_core)
kestrafel_unit_test(opener_test SOURCES opener_test.cpp LIBS kestrafel_facility_opener)
kestrafel_unit_test(commands_test SOURCES commands_test.cpp LIBS kestrafel_shell_core)
