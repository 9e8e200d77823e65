# The one reader of the procedure list in procedures.h. Including this file sets
# QUORLEN_PORT_PROCEDURES (the names in the list's order) and writes them, one a line, to
# QUORLEN_PORT_PROCEDURES_FILE for the scripts that check exports. Every consumer (port.dll's
# .def file, the export checks) takes the names from here.
set(_header "${CMAKE_CURRENT_LIST_DIR}/procedures.h")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_header}")
file(READ "${_header}" _text)
# The macro's body: its #define line and every line continued from it with a backslash;
# its entries are X(NAME, RESULT, PARAMETERS), wherever they stand on their lines.
string(FIND "${_text}" "#define QUORLEN_PORT_PROCEDURES(X)" _start)
if(_start LESS 0)
  message(FATAL_ERROR "procedures.h defines no QUORLEN_PORT_PROCEDURES(X)")
endif()
string(SUBSTRING "${_text}" ${_start} -1 _text)
string(REGEX MATCH "^([^\n]*\\\\\n)*[^\n]*" _text "${_text}")
string(REGEX MATCHALL "X\\([A-Z][A-Z0-9]*," _entries "${_text}")
set(QUORLEN_PORT_PROCEDURES)
foreach(_entry IN LISTS _entries)
  string(REGEX REPLACE ".*X\\(([A-Z0-9]+),$" "\\1" _name "${_entry}")
  list(APPEND QUORLEN_PORT_PROCEDURES ${_name})
endforeach()
list(REMOVE_DUPLICATES QUORLEN_PORT_PROCEDURES)
# The contract: a port library has 39 procedures. Every other count (the natives, the
# tables of the tests, the export checks) is derived from the lists.
set(QUORLEN_CONTRACT_PROCEDURES 39)
list(LENGTH QUORLEN_PORT_PROCEDURES _count)
if(NOT _count EQUAL QUORLEN_CONTRACT_PROCEDURES)
  message(FATAL_ERROR "procedures.h lists ${_count} procedures, not the contract's ${QUORLEN_CONTRACT_PROCEDURES}: ${QUORLEN_PORT_PROCEDURES}")
endif()
set(QUORLEN_PORT_PROCEDURES_FILE "${CMAKE_BINARY_DIR}/port-procedures.txt")
list(JOIN QUORLEN_PORT_PROCEDURES "\n" _lines)
file(CONFIGURE OUTPUT "${QUORLEN_PORT_PROCEDURES_FILE}" CONTENT "${_lines}\n")
unset(_header)
unset(_text)
unset(_entries)
unset(_lines)
