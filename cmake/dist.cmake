# dist/: what a user takes as it is. quorlen.jar and quorlen-module.jar with the native
# libraries inside, under the folders Quorlen's loader looks in (cmake/platforms.cmake names
# them), and the same libraries beside:
#   quorlen.jar  quorlen-module.jar  linux-x86-64/libQuorlen.so  linux-aarch64/libQuorlen.so
#   linux-arm/libQuorlen.so  win32-x86/Quorlen.dll  ...
# and, in folders of their own so they never shadow another port library, the virtual one,
# the remote one and the Linux hardware one with its probe, for each:
#   virtual-port/linux-x86-64/libport.so  virtual-port/linux-aarch64/libport.so  ...
#   remote-port/linux-x86-64/libport.so  ...  remote-port/win32-x86/port.dll  ...
#   virtual-port/win32-x86/port.dll  ...-x86-64/port.dll
#   port/linux-x86-64/libport.so  port/linux-x86-64/quorlen-probe  port/linux-aarch64/...
# and the Windows hardware port libraries with their probes, in folders of their own too:
#   port/win32-x86/port.dll  port/win32-x86/quorlen-probe.exe  port/win32-x86-64/...
# and every one's debug information under the same path in debug/, with .debug added:
#   debug/linux-x86-64/libQuorlen.so.debug  debug/port/linux-x86-64/libport.so.debug  ...
set(QUORLEN_DIST_DIR "${PROJECT_SOURCE_DIR}/dist" CACHE PATH "Where the build leaves dist/")
set(stage "${CMAKE_BINARY_DIR}/dist-stage")
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/quorlen.version" CONTENT "${PROJECT_VERSION}\n")

# In the jars, beside each native library, the port libraries for its platform and the
# hardware one's probe, laid out as in dist/ (so that quorlen probe works from the jar alone):
#   port/<folder>/libport.so (port.dll)  port/<folder>/quorlen-probe (.exe)
#   virtual-port/<folder>/libport.so (port.dll)  remote-port/<folder>/libport.so (port.dll)
# and the license in META-INF/.
# stage_ports(FOLDER HARDWARE VIRTUAL REMOTE [PROBE]): the commands that put them into the stage.
macro(stage_ports folder hardware virtual remote)
  list(APPEND natives
    COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}/port/${folder}" "${stage}/virtual-port/${folder}"
      "${stage}/remote-port/${folder}"
    COMMAND ${CMAKE_COMMAND} -E copy "${hardware}" "${stage}/port/${folder}/"
    COMMAND ${CMAKE_COMMAND} -E copy "${virtual}" "${stage}/virtual-port/${folder}/"
    COMMAND ${CMAKE_COMMAND} -E copy "${remote}" "${stage}/remote-port/${folder}/")
  if(NOT "${ARGN}" STREQUAL "")
    list(APPEND natives COMMAND ${CMAKE_COMMAND} -E copy "${ARGN}" "${stage}/port/${folder}/")
  endif()
endmacro()
set(natives COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:Quorlen> "${stage}/${QUORLEN_FOLDER}/"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}/META-INF"
  COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/LICENSE" "${stage}/META-INF/")
stage_ports(${QUORLEN_FOLDER} $<TARGET_FILE:port_linux> $<TARGET_FILE:port_virtual> $<TARGET_FILE:port_remote>
  $<TARGET_FILE:probe_linux>)
set(depends Quorlen "${PROJECT_SOURCE_DIR}/LICENSE")
if(QUORLEN_WINDOWS_BUILT)
  list(APPEND natives
    COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}/${QUORLEN_FOLDER_win32}" "${stage}/${QUORLEN_FOLDER_win64}"
    COMMAND ${CMAKE_COMMAND} -E copy "${QUORLEN_win32_DLL}" "${stage}/${QUORLEN_FOLDER_win32}/"
    COMMAND ${CMAKE_COMMAND} -E copy "${QUORLEN_win64_DLL}" "${stage}/${QUORLEN_FOLDER_win64}/")
  stage_ports(${QUORLEN_FOLDER_win32} "${QUORLEN_win32_HARDWARE_PORT_DIR}/${QUORLEN_FOLDER_win32}/port.dll"
    "${QUORLEN_win32_VIRTUAL_PORT_DIR}/${QUORLEN_FOLDER_win32}/port.dll"
    "${QUORLEN_win32_REMOTE_PORT_DIR}/${QUORLEN_FOLDER_win32}/port.dll"
    "${QUORLEN_win32_HARDWARE_PORT_DIR}/${QUORLEN_FOLDER_win32}/quorlen-probe.exe")
  stage_ports(${QUORLEN_FOLDER_win64} "${QUORLEN_win64_HARDWARE_PORT_DIR}/${QUORLEN_FOLDER_win64}/port.dll"
    "${QUORLEN_win64_VIRTUAL_PORT_DIR}/${QUORLEN_FOLDER_win64}/port.dll"
    "${QUORLEN_win64_REMOTE_PORT_DIR}/${QUORLEN_FOLDER_win64}/port.dll"
    "${QUORLEN_win64_HARDWARE_PORT_DIR}/${QUORLEN_FOLDER_win64}/quorlen-probe.exe")
  list(APPEND depends windows_win32 windows_win64 "${QUORLEN_win32_DLL}" "${QUORLEN_win64_DLL}")
  set(virtual_windows
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${QUORLEN_win32_VIRTUAL_PORT_DIR}"
      "${QUORLEN_DIST_DIR}/virtual-port"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${QUORLEN_win64_VIRTUAL_PORT_DIR}"
      "${QUORLEN_DIST_DIR}/virtual-port"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${QUORLEN_win32_REMOTE_PORT_DIR}"
      "${QUORLEN_DIST_DIR}/remote-port"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${QUORLEN_win64_REMOTE_PORT_DIR}"
      "${QUORLEN_DIST_DIR}/remote-port"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${QUORLEN_win32_HARDWARE_PORT_DIR}"
      "${QUORLEN_DIST_DIR}/port"
    COMMAND ${CMAKE_COMMAND} -E copy_directory "${QUORLEN_win64_HARDWARE_PORT_DIR}"
      "${QUORLEN_DIST_DIR}/port")
endif()
if(QUORLEN_ARM_BUILT)
  foreach(target IN LISTS QUORLEN_LINUX_CROSS_TARGETS)
    set(folder ${QUORLEN_FOLDER_${target}})
    list(APPEND natives
      COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}/${folder}"
      COMMAND ${CMAKE_COMMAND} -E copy "${QUORLEN_${target}_LIBRARY}" "${stage}/${folder}/")
    stage_ports(${folder} "${QUORLEN_${target}_PORT_DIR}/libport.so"
      "${QUORLEN_${target}_VIRTUAL_PORT_DIR}/${folder}/libport.so"
      "${QUORLEN_${target}_REMOTE_PORT_DIR}/${folder}/libport.so" "${QUORLEN_${target}_PORT_DIR}/quorlen-probe")
    list(APPEND depends cross_${target} "${QUORLEN_${target}_LIBRARY}")
    list(APPEND virtual_cross
      COMMAND ${CMAKE_COMMAND} -E copy_directory "${QUORLEN_${target}_VIRTUAL_PORT_DIR}"
        "${QUORLEN_DIST_DIR}/virtual-port"
      COMMAND ${CMAKE_COMMAND} -E copy_directory "${QUORLEN_${target}_REMOTE_PORT_DIR}"
        "${QUORLEN_DIST_DIR}/remote-port")
    # The hardware port library and quorlen-probe, where the tree has them (portlibs/linux).
    if(TARGET port_linux)
      list(APPEND virtual_cross
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${QUORLEN_DIST_DIR}/port/${folder}"
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${QUORLEN_${target}_PORT_DIR}"
          "${QUORLEN_DIST_DIR}/port/${folder}")
    endif()
  endforeach()
endif()

# Every system's folder of dist/, emptied before it is filled again.
set(platform_folders ${QUORLEN_PLATFORMS})
list(TRANSFORM platform_folders PREPEND "${QUORLEN_DIST_DIR}/")
get_property(_quorlen_jar TARGET quorlen PROPERTY JAR_FILE)
get_property(_module_jar TARGET quorlen_module PROPERTY JAR_FILE)
set(QUORLEN_DIST_JAR "${QUORLEN_DIST_DIR}/quorlen.jar")
set(QUORLEN_DIST_MODULE_JAR "${QUORLEN_DIST_DIR}/quorlen-module.jar")
# The natives in the jars and in dist/ are stripped, their debug information kept apart in
# dist/debug/ (tools/strip-natives) and packed as quorlen-debug.zip; every jar and zip is
# rewritten to be the same bytes for the same commit (tools/Reproducible.java).
set(debug "${QUORLEN_DIST_DIR}/debug")
set(strip "${PROJECT_SOURCE_DIR}/tools/strip-natives")
set(reproducible ${Java_JAVA_EXECUTABLE} "${PROJECT_SOURCE_DIR}/tools/Reproducible.java"
  "${PROJECT_SOURCE_DIR}")
set(QUORLEN_DIST_DEBUG_ZIP "${QUORLEN_DIST_DIR}/quorlen-debug.zip")
add_custom_command(OUTPUT "${QUORLEN_DIST_JAR}" "${QUORLEN_DIST_MODULE_JAR}" "${QUORLEN_DIST_DEBUG_ZIP}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${stage}" "${debug}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${stage}/${QUORLEN_FOLDER}"
  ${natives}
  COMMAND "${strip}" "${stage}" "${debug}"
  COMMAND ${CMAKE_COMMAND} -E copy "${CMAKE_BINARY_DIR}/quorlen.version" "${stage}/"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${QUORLEN_DIST_DIR}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${platform_folders}
  COMMAND ${CMAKE_COMMAND} -E copy "${_quorlen_jar}" "${QUORLEN_DIST_JAR}"
  COMMAND ${Java_JAR_EXECUTABLE} uf "${QUORLEN_DIST_JAR}" -C "${stage}" .
  COMMAND ${CMAKE_COMMAND} -E copy "${_module_jar}" "${QUORLEN_DIST_MODULE_JAR}"
  COMMAND ${Java_JAR_EXECUTABLE} uf "${QUORLEN_DIST_MODULE_JAR}" -C "${stage}" .
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${stage}" "${QUORLEN_DIST_DIR}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${QUORLEN_DIST_DIR}/quorlen.version" "${QUORLEN_DIST_DIR}/META-INF"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${QUORLEN_DIST_DIR}/virtual-port" "${QUORLEN_DIST_DIR}/remote-port"
    "${QUORLEN_DIST_DIR}/port/${QUORLEN_FOLDER_win32}" "${QUORLEN_DIST_DIR}/port/${QUORLEN_FOLDER_win64}"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${CMAKE_BINARY_DIR}/virtual-port"
    "${QUORLEN_DIST_DIR}/virtual-port"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${CMAKE_BINARY_DIR}/remote-port"
    "${QUORLEN_DIST_DIR}/remote-port"
  ${virtual_windows}
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${QUORLEN_DIST_DIR}/port/${QUORLEN_FOLDER}"
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${QUORLEN_PORT_LINUX_DIR}"
    "${QUORLEN_DIST_DIR}/port/${QUORLEN_FOLDER}"
  ${virtual_cross}
  COMMAND "${strip}" "${QUORLEN_DIST_DIR}" "${debug}"
  COMMAND ${Java_JAR_EXECUTABLE} cfM "${QUORLEN_DIST_DEBUG_ZIP}" -C "${debug}" .
  COMMAND ${reproducible} "${QUORLEN_DIST_JAR}" "${QUORLEN_DIST_MODULE_JAR}" "${QUORLEN_DIST_DEBUG_ZIP}"
  DEPENDS "${strip}" "${PROJECT_SOURCE_DIR}/tools/Reproducible.java" port_linux probe_linux quorlen "${_quorlen_jar}" quorlen_module "${_module_jar}" ${depends} port_virtual port_remote "${CMAKE_BINARY_DIR}/quorlen.version"
  COMMENT "Packing dist/ (quorlen.jar with the native libraries)"
  VERBATIM)

# The API's HTML Javadoc (dist/javadoc/: the classic classes and org.quorlen), and for Maven
# each jar's pom, sources jar and javadoc jar (the module's: org.quorlen alone). Javadoc's
# doclint fails the build on any warning, as javac's does.
set(javadoc_flags -quiet --release 8 -Xdoclint:all -Werror -notimestamp
  -sourcepath "${QUORLEN_API_DIR}" -windowtitle "Quorlen ${PROJECT_VERSION}")
set(classic_sources "${PROJECT_SOURCE_DIR}/java/Quorlen.java" "${PROJECT_SOURCE_DIR}/java/QuorlenException.java")
set(javadoc "${CMAKE_BINARY_DIR}/javadoc")
set(maven "${CMAKE_BINARY_DIR}/maven")
foreach(artifact quorlen quorlen-module)
  configure_file("${PROJECT_SOURCE_DIR}/java/maven/${artifact}.pom.in" "${maven}/${artifact}.pom" @ONLY)
endforeach()
set(QUORLEN_DIST_POM "${QUORLEN_DIST_DIR}/quorlen.pom")
add_custom_command(OUTPUT "${QUORLEN_DIST_POM}"
  COMMAND ${CMAKE_COMMAND} -E rm -rf "${javadoc}" "${QUORLEN_DIST_DIR}/javadoc"
  COMMAND ${Java_JAVADOC_EXECUTABLE} ${javadoc_flags} -d "${javadoc}/quorlen"
    org.quorlen ${classic_sources}
  COMMAND ${Java_JAVADOC_EXECUTABLE} ${javadoc_flags} -d "${javadoc}/quorlen-module" org.quorlen
  COMMAND ${CMAKE_COMMAND} -E copy_directory "${javadoc}/quorlen" "${QUORLEN_DIST_DIR}/javadoc"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${javadoc}/license/META-INF"
  COMMAND ${CMAKE_COMMAND} -E copy "${PROJECT_SOURCE_DIR}/LICENSE" "${javadoc}/license/META-INF/"
  COMMAND ${Java_JAR_EXECUTABLE} cf "${QUORLEN_DIST_DIR}/quorlen-javadoc.jar" -C "${javadoc}/quorlen" .
    -C "${javadoc}/license" META-INF/LICENSE
  COMMAND ${Java_JAR_EXECUTABLE} cf "${QUORLEN_DIST_DIR}/quorlen-module-javadoc.jar"
    -C "${javadoc}/quorlen-module" . -C "${javadoc}/license" META-INF/LICENSE
  COMMAND ${Java_JAR_EXECUTABLE} cf "${QUORLEN_DIST_DIR}/quorlen-sources.jar"
    -C "${PROJECT_SOURCE_DIR}/java" Quorlen.java -C "${PROJECT_SOURCE_DIR}/java" QuorlenException.java
    -C "${PROJECT_SOURCE_DIR}/java/tool" QuorlenTool.java -C "${PROJECT_SOURCE_DIR}/java/tool" QuorlenDemo.java
    -C "${PROJECT_SOURCE_DIR}/java/tool" QuorlenWatch.java -C "${PROJECT_SOURCE_DIR}/java/tool" QuorlenPictures.java
    -C "${CMAKE_BINARY_DIR}/java" QuorlenVersion.java -C "${QUORLEN_API_DIR}" org
    -C "${javadoc}/license" META-INF/LICENSE
  COMMAND ${Java_JAR_EXECUTABLE} cf "${QUORLEN_DIST_DIR}/quorlen-module-sources.jar"
    -C "${QUORLEN_API_DIR}" org -C "${javadoc}/license" META-INF/LICENSE
  COMMAND ${reproducible} "${QUORLEN_DIST_DIR}/quorlen-javadoc.jar"
    "${QUORLEN_DIST_DIR}/quorlen-module-javadoc.jar" "${QUORLEN_DIST_DIR}/quorlen-sources.jar"
    "${QUORLEN_DIST_DIR}/quorlen-module-sources.jar"
  COMMAND ${CMAKE_COMMAND} -E copy "${maven}/quorlen-module.pom" "${QUORLEN_DIST_DIR}/"
  COMMAND ${CMAKE_COMMAND} -E copy "${maven}/quorlen.pom" "${QUORLEN_DIST_DIR}/"
  DEPENDS "${QUORLEN_DIST_JAR}" ${QUORLEN_API_SOURCES} ${classic_sources}
    ${QUORLEN_TOOL_SOURCES}
    "${maven}/quorlen.pom" "${maven}/quorlen-module.pom"
  WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
  COMMENT "Javadoc, sources jars and poms in dist/"
  VERBATIM)
add_custom_target(dist ALL DEPENDS "${QUORLEN_DIST_JAR}" "${QUORLEN_DIST_POM}")
