#!/usr/bin/env bash
# Makes the guests' kernel and base initramfs once, in CACHE: Debian's own kernel package,
# fetched with apt-get download and unpacked there (never installed on this machine), the
# modules the device tests load with their dependencies (modules.dep from depmod -b), and
# busybox with the guest's init (guest-init). What is there already is used as it is.
# Usage: kernel.sh CACHE
set -euo pipefail
cache=$(mkdir -p "$1" && cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
# The drivers the tests reach, 9p over virtio for the host's files, and virtio's network card
# for quorlen serve in a guest.
modules="parport_pc ppdev xhci_pci ftdi_sio snd_hda_codec_generic snd_hda_intel uinput joydev evdev
  configfs virtio_pci 9pnet_virtio 9p overlay virtio_net"
mkdir -p "$cache"
cd "$cache"
kernelpackage() {
  apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -1
}
package=$(kernelpackage)
# A machine whose package lists were never fetched knows no kernel yet.
[[ -n $package || $(id -u) -ne 0 ]] || { apt-get update -qq >/dev/null 2>&1; package=$(kernelpackage); }
[[ -n $package ]] || { echo "kernel.sh: apt knows no linux-image-amd64 (apt-get update?)" >&2; exit 1; }
release=${package#linux-image-}
stamp="ready-$release-$(sha256sum "$here/kernel.sh" "$here/guest-init" | sha256sum | cut -c1-16)"
[[ -e $stamp ]] && exit 0
rm -rf kernel root ready-*
if ! ls ./"$package"_*.deb >/dev/null 2>&1; then
  rm -f ./*.deb
  apt-get download "$package" >download.log 2>&1 || { cat download.log >&2; exit 1; }
fi
dpkg-deb -x ./"$package"_*.deb kernel
depmod -b kernel "$release"
cp "kernel/boot/vmlinuz-$release" vmlinuz
echo "$release" >release
dpkg-deb -f ./"$package"_*.deb Version >version

# The base initramfs: busybox, the modules with what they need, the init.
mkdir -p root/bin root/proc root/sys root/dev root/host root/tmp "root/lib/modules/$release"
cp /bin/busybox root/bin/
for applet in $(busybox --list); do [[ $applet == busybox ]] || ln -sf busybox "root/bin/$applet"; done
for m in $modules; do
  modprobe -d kernel -S "$release" --show-depends "$m" | awk '$1 == "insmod" {print $2}'
done | sort -u | while read -r file; do
  relative=${file#"$cache/kernel/lib/modules/$release/"}
  mkdir -p "root/lib/modules/$release/$(dirname "$relative")"
  cp "$file" "root/lib/modules/$release/$relative"
done
cp "kernel/lib/modules/$release/modules.builtin" "kernel/lib/modules/$release/modules.order" \
  "kernel/lib/modules/$release/modules.builtin.modinfo" "root/lib/modules/$release/"
depmod -b root "$release"
cp "$here/guest-init" root/init
chmod 755 root/init
(cd root && find . | cpio -o -H newc 2>/dev/null | gzip -1 >../initrd.gz)
touch "$stamp"
