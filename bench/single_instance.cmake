add_executable(si_client ${CMAKE_CURRENT_LIST_DIR}/si_client.c)
