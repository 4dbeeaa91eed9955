# Checks that building the targets TARGETS makes every file the install
# copies from the build folder, so `cmake --install` works right after:
#   cmake -DBUILD_DIR=... -DNINJA=... -DTARGETS=installable -P checkinstallable.cmake
# Files the configure step writes (the launcher, the metadata) are there
# already; every other one must be something the targets need. The build
# is only asked, nothing is built.

cmake_minimum_required(VERSION 3.25)

# What the install copies from the build folder: the files its scripts name.
file(GLOB_RECURSE scripts ${BUILD_DIR}/*cmake_install.cmake)
set(installed)
foreach(script IN LISTS scripts)
  file(READ ${script} text)
  string(REGEX MATCHALL "\"${BUILD_DIR}/[^\"$]+\"" found "${text}")
  foreach(path IN LISTS found)
    string(REPLACE "\"" "" path "${path}")
    file(RELATIVE_PATH path ${BUILD_DIR} ${path})
    if(NOT path MATCHES "cmake_install\\.cmake$")
      list(APPEND installed ${path})
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES installed)
if(NOT installed)
  message(FATAL_ERROR "the install takes nothing from ${BUILD_DIR}: no install scripts read")
endif()

function(ninja_lines out)
  execute_process(COMMAND ${NINJA} -C ${BUILD_DIR} -t ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ninja -t ${ARGN} failed (${result}): ${error}")
  endif()
  string(REGEX REPLACE "\n$" "" output "${output}")
  string(REPLACE "\n" ";" output "${output}")
  set(${out} ${output} PARENT_SCOPE)
endfunction()

# Every file some rule of the build makes, and what TARGETS need.
ninja_lines(targets targets all)
set(built)
foreach(line IN LISTS targets)
  string(REGEX REPLACE ": [^:]*$" "" path "${line}")
  list(APPEND built ${path})
endforeach()
# The graph's nodes are every file the targets depend on, however far down.
ninja_lines(graph graph ${TARGETS})
set(needed)
foreach(line IN LISTS graph)
  if(line MATCHES "\\[label=\"([^\"]+)\"")
    list(APPEND needed ${CMAKE_MATCH_1})
  endif()
endforeach()

set(missing)
foreach(path IN LISTS installed)
  if(path IN_LIST built AND NOT path IN_LIST needed)
    list(APPEND missing ${path})
  endif()
endforeach()
if(missing)
  list(JOIN missing "\n  " missing)
  list(JOIN TARGETS " " shown)
  message(FATAL_ERROR "the install copies files that building ${shown} doesn't make:\n  ${missing}")
endif()
list(LENGTH installed count)
message(STATUS "building ${TARGETS} makes all ${count} files the install copies from the build")
