# Each host library includes the headers of the layers before it only: the
# core (host/) nothing of isolation, checking, JSON or processes; isolation/
# nothing of checking. Run with -DSOURCE_DIR=<the project>.
set(rules
  "host|addin/isolation/|addin/check/|nlohmann/|addinhost|spawn.h|sys/wait.h|<thread>"
  "isolation|addin/check/|addinhost")
set(failures "")
foreach(rule IN LISTS rules)
  string(REPLACE "|" ";" rule "${rule}")
  list(POP_FRONT rule folder)
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp
                          ${SOURCE_DIR}/${folder}/*.inc)
  foreach(file IN LISTS files)
    file(STRINGS ${file} includes REGEX "^#include")
    foreach(line IN LISTS includes)
      foreach(forbidden IN LISTS rule)
        string(FIND "${line}" "${forbidden}" at)
        if(at GREATER -1)
          string(APPEND failures "\n  ${file}: ${line}")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "a layer includes what lies above it:${failures}")
endif()
