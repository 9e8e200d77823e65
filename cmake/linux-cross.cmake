# libQuorlen.so for 64-bit ARM (linux-aarch64) and 32-bit hard-float ARM (linux-arm): this
# same project configured with a toolchain file in build/linux-aarch64 and build/linux-arm.
# Their tests run under qemu-user as one test each of the host build.
set(QUORLEN_ARM AUTO CACHE STRING
  "Cross-build the ARM Linux libraries: ON, OFF, or AUTO (when both cross compilers are installed)")
set_property(CACHE QUORLEN_ARM PROPERTY STRINGS ON OFF AUTO)

set(QUORLEN_LINUX_CROSS_TARGETS linux-aarch64 linux-arm)
set(_gnu_linux-aarch64 aarch64-linux-gnu)
set(_gnu_linux-arm arm-linux-gnueabihf)
set(_debian_linux-aarch64 arm64)
set(_debian_linux-arm armhf)
# Debian's ARM JVMs unpacked by tools/arm-jre: where one is, the cross build runs its Java
# tests in it under qemu-user.
set(QUORLEN_ARM_JRE "${CMAKE_BINARY_DIR}/arm-jre" CACHE PATH "Where tools/arm-jre unpacked the ARM JVMs")

include("${CMAKE_CURRENT_LIST_DIR}/crosswanted.cmake")
quorlen_cross_wanted(_arm "${QUORLEN_ARM}"
  "ARM cross compilers not found: no ARM libraries (tools/setup arm installs them)"
  ${_gnu_linux-aarch64}-g++ ${_gnu_linux-arm}-g++)
set(QUORLEN_ARM_BUILT ${_arm})
if(NOT QUORLEN_ARM_BUILT)
  return()
endif()

include(ExternalProject)
foreach(target IN LISTS QUORLEN_LINUX_CROSS_TARGETS)
  set(dir "${CMAKE_BINARY_DIR}/${target}")
  set(java "${QUORLEN_ARM_JRE}/${_debian_${target}}/usr/lib/jvm/java-17-openjdk-${_debian_${target}}/bin/java")
  if(NOT EXISTS "${java}")
    message(STATUS "${target}: no ARM JVM in ${QUORLEN_ARM_JRE} (tools/arm-jre unpacks it): no Java tests")
    set(java "")
  endif()
  ExternalProject_Add(cross_${target}
    SOURCE_DIR "${PROJECT_SOURCE_DIR}"
    BINARY_DIR "${dir}"
    PREFIX "${CMAKE_BINARY_DIR}/cross-steps/${target}"
    CMAKE_ARGS
      "-DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-${target}.cmake"
      "-DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}"
      "-DBUILD_TESTING=${BUILD_TESTING}"
      "-DJava_JAVAC_EXECUTABLE=${Java_JAVAC_EXECUTABLE}"
      "-DQUORLEN_TARGET_JAVA=${java}"
    BUILD_ALWAYS TRUE
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS "${dir}/libQuorlen.so")
  set(QUORLEN_${target}_LIBRARY "${dir}/libQuorlen.so")
  set(QUORLEN_${target}_VIRTUAL_PORT_DIR "${dir}/virtual-port")
  set(QUORLEN_${target}_REMOTE_PORT_DIR "${dir}/remote-port")
  set(QUORLEN_${target}_PORT_DIR "${dir}/port/${QUORLEN_FOLDER_${target}}")
  if(BUILD_TESTING)
    # The cross build's own tests under qemu-user: the native suite, the lookup, the port
    # libraries, their ELF checks, and the Java tests in the ARM JVM.
    add_test(NAME ${target}
      COMMAND ${CMAKE_CTEST_COMMAND} --test-dir "${dir}" --output-on-failure -j 4)
  endif()
endforeach()
