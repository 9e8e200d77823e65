# The native suite on Windows, run under Wine. The frame looks for port.dll beside its own
# module, which in the test program is native_tests.exe, so each situation is a folder of
# its own holding the program, Quorlen.dll and that situation's port.dll:
#   present, lacking, nogetbytes   port.dll is that stand-in variant; present/module* hold
#                                  a Quorlen.dll with a port.dll of its own, as beside a JVM
#   absent                         no port.dll
#   late, latemodule               no port.dll; spare/port.dll for the test to copy in
# Every run's working folder holds a decoy port.dll, and so does its PATH: neither may be
# loaded.

# The decoy: a port.dll with a marker export and a JOYX that no stand-in would return.
add_library(decoy_port SHARED windows/decoy.cpp)
set_target_properties(decoy_port PROPERTIES PREFIX "" OUTPUT_NAME port
  RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/decoy")
target_link_options(decoy_port PRIVATE -Wl,--kill-at)
set(DECOY_DIR "${CMAKE_BINARY_DIR}/decoy")

set(SITUATIONS "${CMAKE_BINARY_DIR}/situations")
# Greek, Cyrillic and Han letters: no ANSI code page has all three.
set(WIDE_MODULE "${SITUATIONS}/present/module-ΩЖ模")
set(copies "")
set(WINDOWS_SITUATIONS present absent lacking nogetbytes late latemodule)
foreach(situation ${WINDOWS_SITUATIONS})
  set(dir "${SITUATIONS}/${situation}")
  list(APPEND copies
    COMMAND ${CMAKE_COMMAND} -E make_directory "${dir}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
      $<TARGET_FILE:native_tests> $<TARGET_FILE:Quorlen> "${dir}")
endforeach()
list(APPEND copies
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:standin_full> "${SITUATIONS}/present"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:standin_lacking> "${SITUATIONS}/lacking"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:standin_nogetbytes> "${SITUATIONS}/nogetbytes"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${SITUATIONS}/present/module" "${WIDE_MODULE}"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Quorlen> $<TARGET_FILE:standin_full>
    "${SITUATIONS}/present/module"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:Quorlen> $<TARGET_FILE:standin_full>
    "${WIDE_MODULE}"
  COMMAND ${CMAKE_COMMAND} -E rm -f "${SITUATIONS}/absent/port.dll"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${SITUATIONS}/late/spare" "${SITUATIONS}/latemodule/spare"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:standin_full> "${SITUATIONS}/late/spare"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:standin_full> "${SITUATIONS}/latemodule/spare")
# A port.dll beside the program that is no library: QUORLEN_DEBUG says its own reason.
file(WRITE "${SITUATIONS}/besidebroken/port.dll" "not a library\n")
list(APPEND copies
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:native_tests> "${SITUATIONS}/besidebroken")
add_custom_target(situations ALL ${copies}
  DEPENDS native_tests Quorlen standin_full standin_lacking standin_nogetbytes decoy_port
  COMMENT "Laying out the Windows test folders")

set(WINE_RUN "${PROJECT_SOURCE_DIR}/tools/wine-run")
set(WINE_PREFIX "${CMAKE_BINARY_DIR}/wineprefix")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(WINE_ARCH win64)
else()
  set(WINE_ARCH win32)
endif()

# Each suite declares its situation (NATIVE_SUITE); native_routing fails for one that runs
# in none of these.
function(add_windows_situation name situation)
  add_test(NAME ${name}
    COMMAND "${WINE_RUN}" ${WINE_ARCH} "${WINE_PREFIX}" "${DECOY_DIR}"
      "${SITUATIONS}/${situation}/native_tests.exe" ${ARGN}
    WORKING_DIRECTORY "${DECOY_DIR}")
endfunction()
foreach(situation ${WINDOWS_SITUATIONS})
  add_windows_situation(native_${situation} ${situation} --situation=${situation})
endforeach()
add_windows_situation(native_beside_debug besidebroken --situation=absent
  --gtest_filter=AbsentTable.EveryNativeTriesToLoadOnEveryCallAndFails)
set_tests_properties(native_beside_debug PROPERTIES
  ENVIRONMENT "QUORLEN_DEBUG=1"
  PASS_REGULAR_EXPRESSION "quorlen: [^\n]*besidebroken.port\\.dll: error [0-9]+"
  FAIL_REGULAR_EXPRESSION "FAILED")
list(JOIN WINDOWS_SITUATIONS "," situations)
add_windows_situation(native_routing present --routing=${situations})

# The export and import tables, read with the toolchain's objdump.
# Quorlen.dll exports one undecorated name per native that its objects define, each declared
# in Quorlen.java (all 39 once every family is in), and nothing else.
find_program(QUORLEN_OBJDUMP NAMES ${CMAKE_OBJDUMP} REQUIRED)
find_program(QUORLEN_NM NAMES ${QUORLEN_MINGW}-nm REQUIRED)
add_test(NAME exports_quorlen
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/windows/check-exports" quorlen "${QUORLEN_OBJDUMP}"
    $<TARGET_FILE:Quorlen> "${PROJECT_SOURCE_DIR}/java/Quorlen.java"
    "${QUORLEN_NM}" $<TARGET_OBJECTS:quorlen_core>
  COMMAND_EXPAND_LISTS)
add_test(NAME exports_standin
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/windows/check-exports" port "${QUORLEN_OBJDUMP}"
    $<TARGET_FILE:standin_full> "${QUORLEN_PORT_PROCEDURES_FILE}")
add_test(NAME exports_standin_lacking
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/windows/check-exports" port "${QUORLEN_OBJDUMP}"
    $<TARGET_FILE:standin_lacking> "${QUORLEN_PORT_PROCEDURES_FILE}"
    ${STANDIN_LACKING_OMIT})

# Every procedure is defined once, by the front, for the hardware and the virtual port.dll.
add_test(NAME front_definedonce
  COMMAND ${CMAKE_COMMAND} -DNM=${QUORLEN_NM} -DPROCEDURES=${QUORLEN_PORT_PROCEDURES_FILE}
    "-DOBJECTS=$<JOIN:$<TARGET_OBJECTS:port_front>;$<TARGET_OBJECTS:port_virtual_backend>;$<TARGET_OBJECTS:port_windows_backend>,,>"
    -P ${CMAKE_CURRENT_SOURCE_DIR}/front/definedonce.cmake)

# The hardware port.dll (portlibs/windows): its exports and imports, and its own tests.
add_test(NAME exports_hardware
  COMMAND "${CMAKE_CURRENT_SOURCE_DIR}/windows/check-exports" hardware "${QUORLEN_OBJDUMP}"
    $<TARGET_FILE:port_windows> "${QUORLEN_PORT_PROCEDURES_FILE}")
add_subdirectory(windows/hardware)
