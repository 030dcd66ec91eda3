# Keeps the layers pointing down. Run as a script:
#   cmake -DSOURCE_ROOT=<folder holding base/, platform/, shared/, ...> -P CheckLayers.cmake
# Every quoted #include under SOURCE_ROOT is held against what its folder may
# see; each one that points the wrong way is printed as
#   <file>:<line>: includes "<header>", which <layer> may not see
# and the script then fails.
#
#   base/                  nothing of the project above it
#   platform/*.h (ports)   base/ and other ports
#   platform/linux/...     base/, the ports and the backend, never the core
#   shared/                base/, the ports and itself, never the backend
#   scheduler/, transform/ base/, the ports, shared/ and themselves
#   */app/                 composition roots: anything
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_ROOT)
  message(FATAL_ERROR "CheckLayers: set SOURCE_ROOT")
endif()

# The folders of the project's own headers; anything else (generated headers,
# PlatformConfig.h) belongs to no layer.
set(project_folders base platform shared scheduler transform ui)

function(allowed_folders file out)
  if(file MATCHES "(^|/)app/")
    set(${out} "*" PARENT_SCOPE)
  elseif(file MATCHES "^base/")
    set(${out} "base" PARENT_SCOPE)
  elseif(file MATCHES "^platform/linux/")
    set(${out} "base;platform;platform/linux" PARENT_SCOPE)
  elseif(file MATCHES "^platform/")
    set(${out} "base;platform" PARENT_SCOPE)
  elseif(file MATCHES "^shared/")
    set(${out} "base;platform;shared" PARENT_SCOPE)
  elseif(file MATCHES "^scheduler/")
    set(${out} "base;platform;shared;scheduler" PARENT_SCOPE)
  elseif(file MATCHES "^transform/")
    set(${out} "base;platform;shared;transform" PARENT_SCOPE)
  else()
    set(${out} "*" PARENT_SCOPE)
  endif()
endfunction()

# "platform/linux/host/X.h" is in layer platform/linux; "platform/Clock.h" in platform.
function(layer_of header out)
  if(header MATCHES "^platform/linux/")
    set(${out} "platform/linux" PARENT_SCOPE)
  elseif(header MATCHES "^([^/]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

get_filename_component(SOURCE_ROOT "${SOURCE_ROOT}" ABSOLUTE)
file(GLOB_RECURSE sources RELATIVE "${SOURCE_ROOT}" "${SOURCE_ROOT}/*.h" "${SOURCE_ROOT}/*.cpp")
list(SORT sources)
list(LENGTH sources checked)
if(checked EQUAL 0)
  message(FATAL_ERROR "CheckLayers: no sources under ${SOURCE_ROOT}")
endif()
set(wrong 0)
foreach(file IN LISTS sources)
  allowed_folders("${file}" allowed)
  if(allowed STREQUAL "*")
    continue()
  endif()
  file(STRINGS "${SOURCE_ROOT}/${file}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(header "${CMAKE_MATCH_1}")
    layer_of("${header}" layer)
    string(REGEX REPLACE "/.*" "" top "${layer}")
    if(NOT top IN_LIST project_folders OR layer IN_LIST allowed)
      continue()
    endif()
    string(REGEX REPLACE "/[^/]*$" "/" folder "${file}")
    message("${file}:${number}: includes \"${header}\", which ${folder} may not see")
    math(EXPR wrong "${wrong} + 1")
  endforeach()
endforeach()
if(wrong GREATER 0)
  message(FATAL_ERROR "${wrong} include(s) point the wrong way between layers")
endif()
message("${checked} files: every include points down")
