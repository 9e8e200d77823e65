# Shared by the Linux cross toolchain files: Debian's cross compilers for QUORLEN_GNU, the
# cross sysroot (/usr/<triplet>) and the multiarch folders of dpkg's foreign architecture
# (/usr/lib/<triplet>: ALSA and the other target packages), and qemu-user to run the target's
# programs. Programs (javac, jar, java) come from the host; libraries and headers from the target.
set(CMAKE_C_COMPILER ${QUORLEN_GNU}-gcc)
set(CMAKE_CXX_COMPILER ${QUORLEN_GNU}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${QUORLEN_GNU})
set(CMAKE_FIND_ROOT_PATH /usr/${QUORLEN_GNU} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Under the root /, only the target's multiarch folders hold target libraries; /usr/lib and
# /lib hold the host's or none.
set(CMAKE_IGNORE_PATH /usr/lib /lib)
# pkg-config answers for the target's multiarch folder only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${QUORLEN_GNU}/pkgconfig:/usr/share/pkgconfig)

# add_test runs the target's programs under qemu-user through this.
get_filename_component(_tools "${CMAKE_CURRENT_LIST_DIR}/../tools" ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_tools}/qemu-run;${QUORLEN_GNU}")
