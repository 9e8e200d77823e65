# The Linux binaries we ship run on every glibc from QUORLEN_GLIBC_BASELINE (cmake/
# platforms.cmake: 2.17, or 2.4 on 32-bit ARM): quorlen_old_glibc(TARGET) links the C++
# runtime and libgcc in (hidden, so they never meet the JVM's), binds each C library function
# whose default version is newer to the newest version at or below the baseline (the pins,
# generated from the target's own libc.so.6 and libm.so.6), and adds compat/glibc/oldglibc.cpp
# for what has no such version. libpthread and libdl stay needed: before glibc 2.34 their
# functions live there (and before 2.17 the clocks lived in librt). Not in the sanitizer
# builds, whose runtimes need the host's libraries as they are.
set(QUORLEN_GLIBC_PINNED FALSE)
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR QUORLEN_SANITIZE)
  function(quorlen_old_glibc target)
  endfunction()
  return()
endif()
if(NOT QUORLEN_GLIBC_BASELINE)
  message(FATAL_ERROR "cmake/platforms.cmake gives ${QUORLEN_FOLDER} no glibc baseline")
endif()
set(QUORLEN_GLIBC_PINNED TRUE)

set(_glibc_old -l:libpthread.so.0 -l:libdl.so.2)
if(QUORLEN_GLIBC_BASELINE VERSION_LESS 2.17)
  list(APPEND _glibc_old -l:librt.so.1)
endif()
set(_glibc_libraries)
foreach(name libc.so.6 libm.so.6)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not find ${name}")
  endif()
  list(APPEND _glibc_libraries "${path}")
endforeach()
set(QUORLEN_GLIBC_PINS "${CMAKE_BINARY_DIR}/generated/glibc-pins.S")
add_custom_command(OUTPUT "${QUORLEN_GLIBC_PINS}"
  COMMAND "${PROJECT_SOURCE_DIR}/compat/glibc/pins" "${CMAKE_OBJDUMP}" ${QUORLEN_ELF_MACHINE}
    ${QUORLEN_GLIBC_BASELINE} "${QUORLEN_GLIBC_PINS}" ${_glibc_libraries}
  DEPENDS "${PROJECT_SOURCE_DIR}/compat/glibc/pins" ${_glibc_libraries}
  COMMENT "Pinning the C library's functions to GLIBC_${QUORLEN_GLIBC_BASELINE}"
  VERBATIM)
enable_language(ASM)
add_library(quorlen_glibc OBJECT "${QUORLEN_GLIBC_PINS}" compat/glibc/oldglibc.cpp)
# One section a function, so that --gc-sections keeps only what a binary calls.
target_compile_options(quorlen_glibc PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-ffunction-sections
  -fdata-sections -fno-exceptions -fno-rtti>)

function(quorlen_old_glibc target)
  target_sources(${target} PRIVATE $<TARGET_OBJECTS:quorlen_glibc>)
  target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
    -Wl,--exclude-libs,ALL -Wl,--gc-sections)
  target_link_libraries(${target} PRIVATE -Wl,--push-state,--no-as-needed ${_glibc_old}
    -Wl,--pop-state)
endfunction()
