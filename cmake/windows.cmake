# Quorlen.dll for 32-bit (win32) and 64-bit (win64) Windows: this same project configured
# with a MinGW-w64 toolchain file in build/win32 and build/win64. Their tests run under Wine
# as one test each of the host build.
set(QUORLEN_WINDOWS AUTO CACHE STRING
  "Cross-build the Windows DLLs: ON, OFF, or AUTO (when both MinGW-w64 compilers are installed)")
set_property(CACHE QUORLEN_WINDOWS PROPERTY STRINGS ON OFF AUTO)

set(QUORLEN_WINDOWS_TARGETS win32 win64)
set(_mingw_win32 i686-w64-mingw32)
set(_mingw_win64 x86_64-w64-mingw32)

include("${CMAKE_CURRENT_LIST_DIR}/crosswanted.cmake")
quorlen_cross_wanted(_windows "${QUORLEN_WINDOWS}"
  "MinGW-w64 not found: no Windows DLLs (tools/setup windows installs it)"
  ${_mingw_win32}-g++-posix ${_mingw_win64}-g++-posix)
set(QUORLEN_WINDOWS_BUILT ${_windows})
if(NOT QUORLEN_WINDOWS_BUILT)
  return()
endif()

include(ExternalProject)
# The network lines' peers (tests/net), built by this host build, for the tests under Wine.
set(QUORLEN_NET_PEERS_FOR_WINDOWS "")
# quorlen serve (in the probe), the virtual and the hardware library it serves and the ppdev
# stand-in, for the remote port library's tests under Wine.
set(QUORLEN_REMOTE_SERVER_FOR_WINDOWS "")
set(QUORLEN_REMOTE_SERVED_FOR_WINDOWS "")
set(QUORLEN_REMOTE_HARDWARE_FOR_WINDOWS "")
set(QUORLEN_REMOTE_LPTFAKE_FOR_WINDOWS "")
set(QUORLEN_REMOTE_NULLMODEM_FOR_WINDOWS "")
if(BUILD_TESTING AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(QUORLEN_NET_PEERS_FOR_WINDOWS "$<TARGET_FILE:net_peers>")
  set(QUORLEN_REMOTE_SERVER_FOR_WINDOWS "$<TARGET_FILE:probe_linux>")
  set(QUORLEN_REMOTE_SERVED_FOR_WINDOWS "$<TARGET_FILE:port_virtual>")
  set(QUORLEN_REMOTE_HARDWARE_FOR_WINDOWS "$<TARGET_FILE:port_linux>")
  set(QUORLEN_REMOTE_LPTFAKE_FOR_WINDOWS "$<TARGET_FILE:lptfake>")
  set(QUORLEN_REMOTE_NULLMODEM_FOR_WINDOWS "$<TARGET_FILE:nullmodem>")
endif()
# The null-modem fixture for Wine's loader, one per word size (Debian's 32-bit Wine is an
# i686 program): built on its own from tests/fixtures/nullmodem, with the i686 compiler
# for win32. The hardware tests under Wine preload it (modem lines on the pty).
set(QUORLEN_FIXTURE_COMPILER_win32 i686-linux-gnu-g++)
set(QUORLEN_FIXTURE_COMPILER_win64 ${CMAKE_CXX_COMPILER})
foreach(target IN LISTS QUORLEN_WINDOWS_TARGETS)
  set(QUORLEN_${target}_FIXTURE "")
  if(NOT BUILD_TESTING)
    continue()
  endif()
  find_program(QUORLEN_${target}_FIXTURE_CXX ${QUORLEN_FIXTURE_COMPILER_${target}})
  if(NOT QUORLEN_${target}_FIXTURE_CXX)
    message(STATUS "${QUORLEN_FIXTURE_COMPILER_${target}} not found: the ${target} tests under "
      "Wine skip the modem lines (tools/setup windows installs it)")
    continue()
  endif()
  set(dir "${CMAKE_BINARY_DIR}/nullmodem-${target}")
  ExternalProject_Add(nullmodem_${target}
    SOURCE_DIR "${PROJECT_SOURCE_DIR}/tests/fixtures/nullmodem"
    BINARY_DIR "${dir}"
    PREFIX "${CMAKE_BINARY_DIR}/windows-steps/nullmodem-${target}"
    CMAKE_ARGS "-DCMAKE_CXX_COMPILER=${QUORLEN_${target}_FIXTURE_CXX}" -DCMAKE_BUILD_TYPE=Release
    BUILD_ALWAYS TRUE
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${dir}/libnullmodem.so")
  set(QUORLEN_${target}_FIXTURE "${dir}/libnullmodem.so")
endforeach()

foreach(target IN LISTS QUORLEN_WINDOWS_TARGETS)
  set(dir "${CMAKE_BINARY_DIR}/${target}")
  ExternalProject_Add(windows_${target}
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${dir}"
    PREFIX "${CMAKE_BINARY_DIR}/windows-steps/${target}"
    CMAKE_ARGS
      "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-${target}.cmake"
      "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}"
      "-DBUILD_TESTING=${BUILD_TESTING}"
      "-DJava_JAVAC_EXECUTABLE=${Java_JAVAC_EXECUTABLE}"
      "-DQUORLEN_NULLMODEM_FIXTURE=${QUORLEN_${target}_FIXTURE}"
      "-DQUORLEN_NET_PEERS=${QUORLEN_NET_PEERS_FOR_WINDOWS}"
      "-DQUORLEN_REMOTE_SERVER=${QUORLEN_REMOTE_SERVER_FOR_WINDOWS}"
      "-DQUORLEN_REMOTE_SERVED=${QUORLEN_REMOTE_SERVED_FOR_WINDOWS}"
      "-DQUORLEN_REMOTE_HARDWARE=${QUORLEN_REMOTE_HARDWARE_FOR_WINDOWS}"
      "-DQUORLEN_REMOTE_LPTFAKE=${QUORLEN_REMOTE_LPTFAKE_FOR_WINDOWS}"
      "-DQUORLEN_REMOTE_NULLMODEM=${QUORLEN_REMOTE_NULLMODEM_FOR_WINDOWS}"
    BUILD_ALWAYS TRUE
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${dir}/Quorlen.dll")
  if(TARGET nullmodem_${target})
    ExternalProject_Add_StepDependencies(windows_${target} configure nullmodem_${target})
  endif()
  if(QUORLEN_NET_PEERS_FOR_WINDOWS)
    ExternalProject_Add_StepDependencies(windows_${target} configure net_peers probe_linux port_virtual port_linux
      lptfake nullmodem)
  endif()
  set(QUORLEN_${target}_DLL "${dir}/Quorlen.dll")
  set(QUORLEN_${target}_VIRTUAL_PORT_DIR "${dir}/virtual-port")
  set(QUORLEN_${target}_REMOTE_PORT_DIR "${dir}/remote-port")
  set(QUORLEN_${target}_HARDWARE_PORT_DIR "${dir}/port")
  if(BUILD_TESTING)
    # The cross build's own tests: the native suite under Wine, the export and import checks.
    add_test(NAME windows_${target}
      COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${dir}" --output-on-failure -j 4)
  endif()
endforeach()
