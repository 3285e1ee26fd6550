# cmake -DLIBRARY=<name> -DSOURCES_FILE=<file> -DVISIBLE=<a,b> -DLAYERS=<a,b,...> -DSTAMP=<file>
#        -P CheckLayerIncludes.cmake
# Fails when a source of LIBRARY includes a header of a layer folder that is
# not in VISIBLE (its own folders and those of the libraries it links), in
# any of the forms that reach it: "ui/X.h", <ui/X.h>, "../ui/X.h" (resolved
# against the including file's folder) and paths with "." or ".." inside.
cmake_minimum_required(VERSION 3.20)
string(REPLACE "," ";" VISIBLE "${VISIBLE}")
string(REPLACE "," ";" LAYERS "${LAYERS}")
# This file lives in <source root>/cmake.
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)

# The top folder of the tree that an include of source names, or empty.
function(included_folder source header out)
  if(header MATCHES "^\\.\\.?/")
    get_filename_component(dir "${source}" DIRECTORY)
    cmake_path(APPEND dir "${header}" OUTPUT_VARIABLE path)
    cmake_path(NORMAL_PATH path)
    cmake_path(IS_PREFIX root "${path}" NORMALIZE inside)
    if(NOT inside)
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    file(RELATIVE_PATH path "${root}" "${path}")
  else()
    set(path "${header}")
    cmake_path(NORMAL_PATH path)
  endif()
  if(path MATCHES "/")
    string(REGEX REPLACE "/.*$" "" folder "${path}")
  else()
    set(folder "")
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

file(STRINGS "${SOURCES_FILE}" sources)
set(wrong "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*$" "\\1" header "${line}")
    included_folder("${source}" "${header}" folder)
    if(folder IN_LIST LAYERS AND NOT folder IN_LIST VISIBLE)
      string(APPEND wrong "\n  ${source} includes ${header}")
    endif()
  endforeach()
endforeach()
if(wrong)
  string(REPLACE ";" ", " visible "${VISIBLE}")
  message(FATAL_ERROR "${LIBRARY} sees only the headers of ${visible}; it does not link what these include:${wrong}")
endif()
file(WRITE "${STAMP}" "")
