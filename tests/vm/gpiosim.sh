#!/usr/bin/env bash
# gpio-sim for the guests' kernel (kernel.sh), which Debian builds without it: the driver and
# the interrupt simulator it needs, taken from Debian's own source package of that kernel and
# built as one module against Debian's headers for it (all fetched with apt-get download and
# unpacked in CACHE/gpio-sim, never installed), into CACHE/gpio-sim.ko. That kernel does not
# export irq_to_desc(), which the simulator calls: it calls generic_handle_irq() instead, which
# it does export and which does the same for such an interrupt. What is there is used as it is.
# Usage: gpiosim.sh CACHE
set -euo pipefail
cache=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
release=$(cat "$cache/release")            # 6.1.0-59-amd64
version=$(cat "$cache/version")            # 6.1.195-1
series=$(cut -d. -f1,2 <<<"$release")      # 6.1
stamp="$cache/gpio-sim-$release-$(sha256sum "$here/gpiosim.sh" | cut -c1-16)"
[[ -e $stamp && -e $cache/gpio-sim.ko ]] && exit 0
work="$cache/gpio-sim"
rm -rf "$work/tree" "$work/module" "$cache"/gpio-sim-*
mkdir -p "$work/tree" "$work/module"
cd "$work"
packages=("linux-source-$series=$version" "linux-headers-$release=$version"
  "linux-headers-${release%-amd64}-common=$version" "linux-kbuild-$series=$version")
if ! ls ./linux-source-"$series"_*.deb >/dev/null 2>&1; then
  apt-get download "${packages[@]}" >download.log 2>&1 || { cat download.log >&2; exit 1; }
fi
for deb in ./linux-headers-*.deb ./linux-kbuild-*.deb; do dpkg-deb -x "$deb" tree; done
headers="$work/tree/usr/src/linux-headers-$release"
# The headers' Makefile includes the common half by its installed path.
sed -i "s|^include /usr/src/|include $work/tree/usr/src/|" "$headers/Makefile"
source="linux-source-$series"
dpkg-deb --fsys-tarfile ./"$source"_*.deb | tar -x -O "./usr/src/$source.tar.xz" | xz -dc |
  tar -x -C tree "$source/drivers/gpio/gpio-sim.c" "$source/drivers/gpio/gpiolib.h" "$source/kernel/irq/irq_sim.c"
cp "tree/$source/drivers/gpio/gpio-sim.c" module/gpio-sim-main.c
cp "tree/$source/drivers/gpio/gpiolib.h" "tree/$source/kernel/irq/irq_sim.c" module/
grep -q 'handle_simple_irq(irq_to_desc(irqnum));' module/irq_sim.c ||
  { echo "gpiosim.sh: irq_sim.c is not as this script knows it" >&2; exit 1; }
sed -i 's/handle_simple_irq(irq_to_desc(irqnum));/generic_handle_irq(irqnum);/' module/irq_sim.c
printf 'obj-m := gpio-sim.o\ngpio-sim-y := gpio-sim-main.o irq_sim.o\n' >module/Kbuild
make -C "$headers" M="$work/module" modules >build.log 2>&1 || { tail -30 build.log >&2; exit 1; }
cp module/gpio-sim.ko "$cache/gpio-sim.ko"
touch "$stamp"
