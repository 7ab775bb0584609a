# Embeds the pages of shell/ into the program: the web origin is written into
# the start page, each page is compressed with the brotli tool when the program
# is built, and the compressed bytes become constant arrays in a generated
# source file (embedded_pages.cpp) that defines manifest::EMBEDDED_ASSETS.

find_program(BROTLI_EXECUTABLE brotli REQUIRED)

# kestrafel_embed_assets(<output .cpp variable>)
function(kestrafel_embed_assets out_var)
  set(_src ${PROJECT_SOURCE_DIR}/shell)
  set(_gen ${CMAKE_BINARY_DIR}/generated/shell)
  # The start page falls back to the compiled-in web origin when the shell has
  # not defined one.
  configure_file(${_src}/index.html ${_gen}/index.html @ONLY)
  configure_file(${_src}/offline.html ${_gen}/offline.html COPYONLY)
  configure_file(${_src}/icon.svg ${_gen}/icon.svg COPYONLY)

  set(_compressed)
  foreach(_name index.html offline.html icon.svg)
    add_custom_command(
      OUTPUT ${_gen}/${_name}.br
      COMMAND ${BROTLI_EXECUTABLE} --force --best --output=${_gen}/${_name}.br ${_gen}/${_name}
      DEPENDS ${_gen}/${_name}
      COMMENT "Compressing ${_name}"
      VERBATIM)
    list(APPEND _compressed ${_gen}/${_name}.br)
  endforeach()

  set(_cpp ${CMAKE_BINARY_DIR}/generated/manifest/embedded_pages.cpp)
  add_custom_command(
    OUTPUT ${_cpp}
    COMMAND ${CMAKE_COMMAND} -DDIR=${_gen} -DOUT=${_cpp} -P ${PROJECT_SOURCE_DIR}/cmake/EmbedAssetsGenerate.cmake
    DEPENDS ${_compressed} ${PROJECT_SOURCE_DIR}/cmake/EmbedAssetsGenerate.cmake
    COMMENT "Generating embedded_pages.cpp"
    VERBATIM)
  set(${out_var} ${_cpp} PARENT_SCOPE)
endfunction()
