# 32-bit ARM Linux, hard float (Debian's armhf: ARMv7-A, VFPv3-D16, Thumb-2) with
# g++-arm-linux-gnueabihf; tests under qemu-arm.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(QUORLEN_GNU arm-linux-gnueabihf)
include("${CMAKE_CURRENT_LIST_DIR}/gnulinux.cmake")
