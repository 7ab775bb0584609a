# The layers the build enforces (cmake/Layers.cmake), checked by
# tests/layers/check_layers.cmake: with the include folders of each library of
# platform/, a header of the shell, of its manifest or of its generated settings,
# and src/ through the repository root, do not resolve, while a platform header
# does; and every quoted include under platform/ names a "platform/" header.

function(_kestrafel_targets_below dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_folder IN LISTS _folders)
    _kestrafel_targets_below(${_folder} _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${out} ${_targets} PARENT_SCOPE)
endfunction()

_kestrafel_targets_below(${PROJECT_SOURCE_DIR}/platform _platform_targets)
set(_layers "")
foreach(_target IN LISTS _platform_targets)
  get_target_property(_type ${_target} TYPE)
  if(_type MATCHES "^(STATIC|SHARED|OBJECT)_LIBRARY$")
    string(APPEND _layers "list(APPEND TARGETS ${_target})\n"
      "set(${_target}_INCLUDES \"$<TARGET_PROPERTY:${_target},INCLUDE_DIRECTORIES>\")\n")
  endif()
endforeach()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/layers/platform_targets.cmake CONTENT "${_layers}")

add_test(NAME unit.layers
  COMMAND ${CMAKE_COMMAND}
    -DLAYERS=${CMAKE_CURRENT_BINARY_DIR}/layers/platform_targets.cmake
    -DCOMPILER=${CMAKE_CXX_COMPILER}
    -DWORK=${CMAKE_CURRENT_BINARY_DIR}/layers/probe
    -DPLATFORM_SOURCE=${PROJECT_SOURCE_DIR}/platform
    -P ${PROJECT_SOURCE_DIR}/tests/layers/check_layers.cmake)
set_tests_properties(unit.layers PROPERTIES LABELS unit TIMEOUT 600)
