# Shared by the MinGW-w64 toolchain files: compilers and where to look for target files.
# Programs (javac, jar, java) come from the host; libraries and headers from the target.
set(CMAKE_C_COMPILER ${QUORLEN_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORLEN_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORLEN_MINGW}-windres)
set(CMAKE_OBJDUMP ${QUORLEN_MINGW}-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORLEN_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes (libgcc, libstdc++, winpthread) go into each binary, so a DLL or a
# test program imports only system DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
