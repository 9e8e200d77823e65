# dist/: what a user takes as it is. quorlen.jar with the native libraries inside, under the
# folders Quorlen's loader looks in, and the same libraries beside it:
#   quorlen.jar  linux-x86-64/libQuorlen.so  win32-x86/Quorlen.dll  win32-x86-64/Quorlen.dll
# and, in a folder of its own so it never shadows a real port library, the virtual one:
#   virtual-port/linux-x86-64/libport.so  virtual-port/win32-x86/port.dll  ...-x86-64/port.dll
# and the Windows hardware port libraries with their probes, in folders of their own too:
#   port/win32-x86/port.dll  port/win32-x86/quorlen-probe.exe  port/win32-x86-64/...
set(QUORLEN_DIST_DIR "${PROJECT_SOURCE_DIR}/dist" CACHE PATH "Where the build leaves dist/")
set(stage "${CMAKE_BINARY_DIR}/dist-stage")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/quorlen.version" CONTENT "${PROJECT_VERSION}\n")

set(natives COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Quorlen> "${stage}/linux-x86-64/")
set(depends Quorlen)
if(QUORLEN_WINDOWS_BUILT)
  list(APPEND natives
    COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}/win32-x86" "${stage}/win32-x86-64"
    COMMAND ${CMAKE_COMMAND} -E copy "${QUORLEN_win32_DLL}" "${stage}/win32-x86/"
    COMMAND ${CMAKE_COMMAND} -E copy "${QUORLEN_win64_DLL}" "${stage}/win32-x86-64/")
  list(APPEND depends windows_win32 windows_win64 "${QUORLEN_win32_DLL}" "${QUORLEN_win64_DLL}")
  set(virtual_windows
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${QUORLEN_win32_VIRTUAL_PORT_DIR}"
      "${QUORLEN_DIST_DIR}/virtual-port"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${QUORLEN_win64_VIRTUAL_PORT_DIR}"
      "${QUORLEN_DIST_DIR}/virtual-port"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${QUORLEN_win32_HARDWARE_PORT_DIR}"
      "${QUORLEN_DIST_DIR}/port"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${QUORLEN_win64_HARDWARE_PORT_DIR}"
      "${QUORLEN_DIST_DIR}/port")
endif()

get_property(_quorlen_jar TARGET quorlen PROPERTY JAR_FILE)
set(QUORLEN_DIST_JAR "${QUORLEN_DIST_DIR}/quorlen.jar")
add_custom_command(OUTPUT "${QUORLEN_DIST_JAR}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${stage}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}/linux-x86-64"
  ${natives}
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_BINARY_DIR}/quorlen.version" "${stage}/"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${QUORLEN_DIST_DIR}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${QUORLEN_DIST_DIR}/linux-x86-64" "${QUORLEN_DIST_DIR}/win32-x86"
    "${QUORLEN_DIST_DIR}/win32-x86-64"
  COMMAND ${CMAKE_COMMAND} -E copy "${_quorlen_jar}" "${QUORLEN_DIST_JAR}"
  COMMAND ${Java_JAR_EXECUTABLE} uf "${QUORLEN_DIST_JAR}" -C "${stage}" .
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${stage}" "${QUORLEN_DIST_DIR}"
  COMMAND ${CMAKE_COMMAND} -E rm -f "${QUORLEN_DIST_DIR}/quorlen.version"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${QUORLEN_DIST_DIR}/virtual-port"
    "${QUORLEN_DIST_DIR}/port/win32-x86" "${QUORLEN_DIST_DIR}/port/win32-x86-64"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${CMAKE_BINARY_DIR}/virtual-port"
    "${QUORLEN_DIST_DIR}/virtual-port"
  ${virtual_windows}
  DEPENDS quorlen "${_quorlen_jar}" ${depends} virtualport "${CMAKE_BINARY_DIR}/quorlen.version"
  COMMENT "Packing dist/ (quorlen.jar with the native libraries)"
  VERBATIM)
add_custom_target(dist ALL DEPENDS "${QUORLEN_DIST_JAR}")
