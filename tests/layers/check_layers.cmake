# Proves that platform/ cannot include the shell: run as a script by the test
# unit.layers (tests/unit/layers.cmake) with
#   LAYERS           the generated list of platform libraries and their include folders
#   COMPILER         the C++ compiler of the build
#   WORK             a folder of the test's own for the probe source
#   PLATFORM_SOURCE  the platform's source folder
#
# For each library, a probe source compiled with the library's include folders
# includes one header. The compiler must refuse every header of a higher layer
# for being missing (its message, not any failure: a probe that fails for
# another reason proves nothing), and must accept a platform header, so that a
# refusal is never the probe's own fault. The probe sits alone in its folder, as
# a quoted include first looks beside the including file.

cmake_minimum_required(VERSION 3.25)
include(${LAYERS})

# The shell's own module header, its manifest, the generated settings, and src/
# reached through the repository root.
set(refused "windows.h" "manifest/access_table.h" "manifest/settings.h" "src/commands.h")
set(allowed "platform/base/main_thread.h")

set(failures "")
set(checked "")
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(target IN LISTS TARGETS)
  # Libraries with the same include folders see the same headers: probe once.
  string(SHA256 key "${${target}_INCLUDES}")
  if(key IN_LIST checked)
    continue()
  endif()
  list(APPEND checked ${key})
  set(flags "")
  foreach(folder IN LISTS ${target}_INCLUDES)
    list(APPEND flags "-I${folder}")
  endforeach()
  foreach(header IN LISTS refused allowed)
    file(WRITE ${WORK}/probe.cpp "#include \"${header}\"\n")
    execute_process(
      COMMAND ${COMPILER} -std=c++20 -fsyntax-only ${flags} probe.cpp
      WORKING_DIRECTORY ${WORK}
      RESULT_VARIABLE status
      OUTPUT_VARIABLE output
      ERROR_VARIABLE output)
    if(header IN_LIST allowed)
      if(NOT status EQUAL 0)
        string(APPEND failures "${target}: \"${header}\" does not build:\n${output}\n")
      endif()
      continue()
    endif()
    # GCC's and Clang's texts for an include that does not resolve.
    string(FIND "${output}" "fatal error: ${header}: No such file or directory" gcc_missing)
    string(FIND "${output}" "fatal error: '${header}' file not found" clang_missing)
    if(status EQUAL 0)
      string(APPEND failures "${target}: \"${header}\" resolves from platform code\n")
    elseif(gcc_missing EQUAL -1 AND clang_missing EQUAL -1)
      string(APPEND failures "${target}: \"${header}\" failed, but not as missing:\n${output}\n")
    endif()
  endforeach()
endforeach()

# A quoted include resolves beside the including file before any include folder,
# so "../../src/windows.h" would climb out of the layer: every quoted include
# under platform/ names a platform header instead.
file(GLOB_RECURSE sources ${PLATFORM_SOURCE}/*.h ${PLATFORM_SOURCE}/*.cpp ${PLATFORM_SOURCE}/*.in)
foreach(source IN LISTS sources)
  file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"platform/[^\"]*\"")
      file(RELATIVE_PATH name ${PLATFORM_SOURCE}/.. ${source})
      string(APPEND failures "${name}: ${line}: not a platform header\n")
    endif()
  endforeach()
endforeach()

list(LENGTH TARGETS count)
if(count EQUAL 0)
  string(APPEND failures "no platform library was found to check\n")
endif()
if(failures)
  message(FATAL_ERROR "An include crosses the layers:\n${failures}")
endif()
