# Checks a Windows DLL or program's export and import tables as
# `objdump -p` from the MinGW-w64 binutils prints them.
#
#   cmake -DOBJDUMP=<objdump> -DFILE=<dll or exe>
#         [-DEXPORTS_FILE=<version script>]   exports: exactly the script's global names
#         [-DALLOWED_IMPORTS=<a.dll,b.dll>]   imports: only these DLLs, case-insensitive
#         -P check_pe_tables.cmake
#
# The version script is the add-in's one export list, shared with the ELF
# build. Fails with the differences named.

cmake_minimum_required(VERSION 3.25)

foreach(var OBJDUMP FILE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_pe_tables: ${var} is not set")
  endif()
endforeach()

execute_process(COMMAND "${OBJDUMP}" -p "${FILE}" OUTPUT_VARIABLE dump RESULT_VARIABLE rc
                ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${FILE} failed: ${err}")
endif()
string(REPLACE ";" "\\;" dump "${dump}")
string(REPLACE "\n" ";" lines "${dump}")

# Words of `want` missing from `got`, and of `got` missing from `want`.
function(compare what want got)
  set(missing ${want})
  set(extra ${got})
  if(got)
    list(REMOVE_ITEM missing ${got})
  endif()
  if(want)
    list(REMOVE_ITEM extra ${want})
  endif()
  if(missing OR extra)
    list(JOIN missing " " missing)
    list(JOIN extra " " extra)
    message(FATAL_ERROR "${FILE}: ${what} differ\n  missing: ${missing}\n  unexpected: ${extra}")
  endif()
endfunction()

if(DEFINED EXPORTS_FILE)
  # Names between `global:` and `local:` in the version script.
  file(READ "${EXPORTS_FILE}" script)
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " script "${script}")
  string(REGEX REPLACE ".*global:(.*)local:.*" "\\1" script "${script}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" want "${script}")

  # "Export Address Table -- Ordinal Base 1" then "\t[   0] +base[   1] 1370 Export RVA" rows;
  # "[Ordinal/Name Pointer] Table" then "\t[   0] Name" rows. Each block ends at a blank line.
  set(block "")
  set(addresses 0)
  set(got "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Export Address Table")
      set(block addresses)
    elseif(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
      set(block names)
    elseif(line STREQUAL "")
      set(block "")
    elseif(block STREQUAL "addresses" AND line MATCHES "^\t\\[ *[0-9]+\\]")
      math(EXPR addresses "${addresses} + 1")
    elseif(block STREQUAL "names" AND line MATCHES "^\t\\[ *[0-9]+\\] (.+)$")
      list(APPEND got "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  compare("exports" "${want}" "${got}")
  list(LENGTH got named)
  if(NOT addresses EQUAL named)
    message(FATAL_ERROR "${FILE}: ${addresses} exports but ${named} names: exports by ordinal only")
  endif()
  list(JOIN got " " got)
  message(STATUS "${FILE}: exports ${got}")
endif()

if(DEFINED ALLOWED_IMPORTS)
  string(TOLOWER "${ALLOWED_IMPORTS}" allowed)
  string(REPLACE "," ";" allowed "${allowed}")
  set(got "")
  set(unexpected "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^\tDLL Name: (.+)$")
      string(TOLOWER "${CMAKE_MATCH_1}" dll)
      list(APPEND got "${CMAKE_MATCH_1}")
      if(NOT dll IN_LIST allowed)
        list(APPEND unexpected "${CMAKE_MATCH_1}")
      endif()
    endif()
  endforeach()
  if(NOT got)
    message(FATAL_ERROR "${FILE}: no import table found in the output of ${OBJDUMP} -p")
  endif()
  if(unexpected)
    list(JOIN unexpected " " unexpected)
    message(FATAL_ERROR "${FILE}: imports from DLLs that are not part of Windows: ${unexpected}")
  endif()
  list(JOIN got " " got)
  message(STATUS "${FILE}: imports ${got}")
endif()
