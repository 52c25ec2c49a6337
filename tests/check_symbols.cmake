# Checks the shared library's dynamic section and its exported symbols:
# SONAME libtazu.so.1, NEEDED only libc, libgc (and libm), the version nodes
# TAZU_1.0, TAZU_1.1 (which inherits TAZU_1.0) and TAZU_1.2 (which inherits
# TAZU_1.1), and exactly the names of
# EXPECTED exported, each under the node EXPECTED gives it.
#
# EXPECTED holds one name a line; a line "[NODE]" names the version node of
# the names below it; blank lines and lines starting with "#" are skipped.
execute_process(COMMAND readelf -d ${LIB} OUTPUT_VARIABLE dyn RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIB}")
endif()
if(NOT dyn MATCHES "Library soname: \\[libtazu\\.so\\.1\\]")
  message(FATAL_ERROR "SONAME is not libtazu.so.1:\n${dyn}")
endif()
string(REGEX MATCHALL "Shared library: \\[[^]]*\\]" needed "${dyn}")
foreach(n ${needed})
  if(NOT n MATCHES "\\[(libc|libgc|libm)\\.so\\.[0-9]+\\]")
    message(FATAL_ERROR "unexpected NEEDED entry: ${n}")
  endif()
endforeach()

# The version definitions: each node's parent is the one before it.
execute_process(COMMAND readelf -V ${LIB} OUTPUT_VARIABLE ver RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -V failed on ${LIB}")
endif()
if(NOT ver MATCHES "Name: TAZU_1\\.0[ \t\n]")
  message(FATAL_ERROR "no version node TAZU_1.0:\n${ver}")
endif()
foreach(pair "1;0" "2;1")
  list(GET pair 0 minor)
  list(GET pair 1 parent)
  if(NOT ver MATCHES "Name: TAZU_1\\.${minor}[ \t\n]+[^\n]*Parent 1: TAZU_1\\.${parent}")
    message(FATAL_ERROR "version node TAZU_1.${minor} does not inherit TAZU_1.${parent}:\n${ver}")
  endif()
endforeach()

execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE syms RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REPLACE "\n" ";" lines "${syms}")
set(found "")
foreach(line ${lines})
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ @]+)@@?(.*)$")
    set(name ${CMAKE_MATCH_1})
    set(node ${CMAKE_MATCH_2})
    if(name STREQUAL node)
      continue()  # the version node's own symbol
    endif()
    list(APPEND found "${name} ${node}")
  elseif(line MATCHES "^[0-9a-fA-F]+ A TAZU_[0-9.]+$")
    continue()  # the version node's own symbol, as older nm shows it
  elseif(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
    string(REGEX REPLACE "^[0-9a-fA-F]+ [A-Za-z] " "" name "${line}")
    message(FATAL_ERROR "${name} is exported without a version")
  endif()
endforeach()
list(SORT found)

file(STRINGS ${EXPECTED} entries)
set(expected "")
set(node "")
foreach(entry ${entries})
  string(STRIP "${entry}" entry)
  if(entry STREQUAL "" OR entry MATCHES "^#")
    continue()
  elseif(entry MATCHES "^\\[(.+)\\]$")
    set(node ${CMAKE_MATCH_1})
  elseif(node STREQUAL "")
    message(FATAL_ERROR "${EXPECTED}: ${entry} comes before any [NODE] line")
  else()
    list(APPEND expected "${entry} ${node}")
  endif()
endforeach()
list(SORT expected)

if(NOT found STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${found})
  set(extra ${found})
  list(REMOVE_ITEM extra ${expected})
  string(REPLACE ";" "\n  " missing "${missing}")
  string(REPLACE ";" "\n  " extra "${extra}")
  message(FATAL_ERROR "exported symbols differ (name node).\n"
                      "expected, not exported so:\n  ${missing}\n"
                      "exported, not expected so:\n  ${extra}")
endif()
