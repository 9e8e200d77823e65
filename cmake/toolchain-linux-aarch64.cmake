# 64-bit ARM Linux (aarch64) with Debian's g++-aarch64-linux-gnu; tests under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUORLEN_GNU aarch64-linux-gnu)
include("${CMAKE_CURRENT_LIST_DIR}/gnulinux.cmake")
