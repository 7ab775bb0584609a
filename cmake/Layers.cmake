# The layers the build enforces. A layer's targets export an include folder of
# the build tree that holds one link, to the layer's own source folder, so
# "<name>/..." resolves through it and nothing else of the repository does: a
# lower layer that includes a higher one's header does not build. The
# repository root is never an include folder.

# kestrafel_layer_include_dir(<variable> <name> <source folder>)
# Makes <build>/layers/<name>/<name> a link to <source folder> and sets
# <variable> to <build>/layers/<name>.
function(kestrafel_layer_include_dir out name source)
  set(_root ${CMAKE_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${_root})
  file(CREATE_LINK ${source} ${_root}/${name} SYMBOLIC RESULT _failed)
  if(_failed)
    message(FATAL_ERROR "Cannot link ${_root}/${name} to ${source}: ${_failed}")
  endif()
  set(${out} ${_root} PARENT_SCOPE)
endfunction()
