# cmake -DLIBRARY=<name> -DSOURCES_FILE=<file> -DVISIBLE=<a,b> -DLAYERS=<a,b,...> -DSTAMP=<file>
#        -P CheckLayerIncludes.cmake
# Fails when a source of LIBRARY includes a header of a layer folder that is
# not in VISIBLE (its own folders and those of the libraries it links).
cmake_minimum_required(VERSION 3.16)
string(REPLACE "," ";" VISIBLE "${VISIBLE}")
string(REPLACE "," ";" LAYERS "${LAYERS}")
file(STRINGS "${SOURCES_FILE}" sources)
set(wrong "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[A-Za-z_]+/")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
    string(REGEX REPLACE "/.*$" "" folder "${header}")
    if(folder IN_LIST LAYERS AND NOT folder IN_LIST VISIBLE)
      string(APPEND wrong "\n  ${source} includes \"${header}\"")
    endif()
  endforeach()
endforeach()
if(wrong)
  string(REPLACE ";" ", " visible "${VISIBLE}")
  message(FATAL_ERROR "${LIBRARY} sees only the headers of ${visible}; it does not link what these include:${wrong}")
endif()
file(WRITE "${STAMP}" "")
