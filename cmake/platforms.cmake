# The one map of the systems we build for. Each is named by its folder, <os>-<arch>, as the
# jars, dist/, the build's port library folders, the tests and the Java loader name it, with
# what identifies it to CMake (system, processor, pointer bits), to a JVM (os.name begins
# with JVM_OS; os.arch is one of JVM_ARCH, the first being what OpenJDK says) and to readelf
# (ELF, its "Machine:"), the oldest glibc our binaries for it run on (GLIBC: 2.17, or for
# 32-bit ARM 2.4, its port's first version), and the cross build of this host that makes it
# (BUILD, a folder of build/; none for the host's own).
set(QUORLEN_PLATFORMS)
macro(_quorlen_platform folder)
  cmake_parse_arguments(_p "" "SYSTEM;CPU;BITS;JVM_OS;ELF;GLIBC;BUILD" "JVM_ARCH" ${ARGN})
  list(APPEND QUORLEN_PLATFORMS ${folder})
  foreach(_key SYSTEM CPU BITS JVM_OS JVM_ARCH ELF GLIBC BUILD)
    set(QUORLEN_PLATFORM_${folder}_${_key} "${_p_${_key}}")
  endforeach()
  if(_p_BUILD)
    set(QUORLEN_FOLDER_${_p_BUILD} ${folder})
  endif()
endmacro()
_quorlen_platform(linux-x86-64 SYSTEM Linux CPU "x86_64|amd64" BITS 64
  JVM_OS Linux JVM_ARCH amd64 x86_64 ELF X86-64 GLIBC 2.17)
_quorlen_platform(linux-aarch64 SYSTEM Linux CPU "aarch64|arm64" BITS 64
  JVM_OS Linux JVM_ARCH aarch64 ELF AArch64 GLIBC 2.17 BUILD linux-aarch64)
_quorlen_platform(linux-arm SYSTEM Linux CPU "arm.*" BITS 32
  JVM_OS Linux JVM_ARCH arm ELF ARM GLIBC 2.4 BUILD linux-arm)
_quorlen_platform(win32-x86 SYSTEM Windows CPU "i.86|x86|x86_64|amd64" BITS 32
  JVM_OS Windows JVM_ARCH x86 i386 i486 i586 i686 BUILD win32)
_quorlen_platform(win32-x86-64 SYSTEM Windows CPU "x86_64|amd64" BITS 64
  JVM_OS Windows JVM_ARCH amd64 x86_64 BUILD win64)

# This build's folder: QUORLEN_FOLDER (empty for a system of none of them), and its readelf
# machine, glibc baseline and first JVM name, QUORLEN_ELF_MACHINE, QUORLEN_GLIBC_BASELINE and
# QUORLEN_JVM_ARCH.
set(QUORLEN_FOLDER "")
string(TOLOWER "${CMAKE_SYSTEM_PROCESSOR}" _cpu)
math(EXPR _bits "${CMAKE_SIZEOF_VOID_P} * 8")
foreach(_folder IN LISTS QUORLEN_PLATFORMS)
  if(CMAKE_SYSTEM_NAME STREQUAL QUORLEN_PLATFORM_${_folder}_SYSTEM
      AND _cpu MATCHES "^(${QUORLEN_PLATFORM_${_folder}_CPU})$"
      AND _bits EQUAL QUORLEN_PLATFORM_${_folder}_BITS)
    set(QUORLEN_FOLDER ${_folder})
    set(QUORLEN_ELF_MACHINE "${QUORLEN_PLATFORM_${_folder}_ELF}")
    set(QUORLEN_GLIBC_BASELINE "${QUORLEN_PLATFORM_${_folder}_GLIBC}")
    list(GET QUORLEN_PLATFORM_${_folder}_JVM_ARCH 0 QUORLEN_JVM_ARCH)
    break()
  endif()
endforeach()
if(NOT QUORLEN_FOLDER)
  message(WARNING "${CMAKE_SYSTEM_NAME} on ${CMAKE_SYSTEM_PROCESSOR} is none of the systems of "
    "cmake/platforms.cmake: the port libraries go to a folder of no jar")
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${_cpu}" QUORLEN_FOLDER)
endif()
# For the scripts (tools/bench-hardware): the host build's folder.
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/platform-folder" CONTENT "${QUORLEN_FOLDER}\n")

# The Java loader's copy of the map: {os.name prefix, os.arch, folder} rows.
set(_rows "")
foreach(_folder IN LISTS QUORLEN_PLATFORMS)
  foreach(_arch IN LISTS QUORLEN_PLATFORM_${_folder}_JVM_ARCH)
    string(APPEND _rows "        {\"${QUORLEN_PLATFORM_${_folder}_JVM_OS}\", \"${_arch}\", \"${_folder}\"},\n")
  endforeach()
endforeach()
set(QUORLEN_JVM_PLATFORMS "${_rows}")
configure_file("${PROJECT_SOURCE_DIR}/java/org/quorlen/internal/NativeLibrary.java.in"
  "${QUORLEN_GENERATED_DIR}/java/org/quorlen/internal/NativeLibrary.java" @ONLY)
unset(_rows)
unset(_cpu)
unset(_bits)
