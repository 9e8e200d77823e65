# Checks that LIBRARY exports exactly the procedures listed in PROCEDURES (the contract's
# list file, one name a line), nothing more.
# Run as: cmake -DNM=nm -DLIBRARY=libport.so -DPROCEDURES=port-procedures.txt -P exports.cmake
file(STRINGS "${PROCEDURES}" listed)
list(LENGTH listed count)

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
  OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" symbols "${symbols}")
set(exported)
foreach(line IN LISTS symbols)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
  list(APPEND exported "${name}")
endforeach()

list(SORT listed)
list(SORT exported)
if(NOT listed STREQUAL exported)
  message(FATAL_ERROR "exports differ from the contract\n listed:   ${listed}\n exported: ${exported}")
endif()
message(STATUS "${LIBRARY} exports exactly the ${count} procedures")
