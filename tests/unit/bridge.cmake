# The page command bridge: wire form, invoke key, events, origins, page script.
foreach(_bridge_test z85_test invoke_key_test ipc_request_test events_test origin_test page_script_test)
  kestrafel_unit_test(${_bridge_test} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_bridge_test}.cpp LIBS kestrafel_bridge)
endforeach()
