#!/usr/bin/env bash
# Boots a throw-away guest of Debian's own kernel (kernel.sh made it in CACHE) under
# qemu-system-x86_64, with the host's files read-only and WORK writable, and runs SCRIPT in it
# (as WORK/vm.run: as root, in the host's tree, with the guest's devices), within SECONDS.
# The console is qemu's own (WORK/console.log, shown at the end); the guest's status is the
# script's, 125 when the guest did not get that far, 124 when time ran out. The machine's
# devices are the remaining arguments (qemu's options); its monitor listens on WORK/monitor.
# TCG by default: KVM hangs a guest kernel on these machines (QUORLEN_VM_ACCEL=kvm tries it).
# Usage: vm.sh CACHE WORK SCRIPT SECONDS MODULES [QEMU-OPTION...]
set -uo pipefail
cache=$1 work=$2 script=$3 seconds=$4 modules=$5
shift 5
command -v qemu-system-x86_64 >/dev/null || { echo "vm.sh: no qemu-system-x86_64 (tools/setup vm)"; exit 1; }
[[ -e $cache/vmlinuz && -e $cache/initrd.gz ]] || { echo "vm.sh: no kernel in $cache (kernel.sh)"; exit 1; }
cp "$script" "$work/vm.run"
rm -f "$work/console.log" "$work/monitor"
timeout --kill-after=5 "$seconds" qemu-system-x86_64 -machine pc -accel "${QUORLEN_VM_ACCEL:-tcg}" -m 1024 \
  -display none -no-reboot -nodefaults -vga none \
  -kernel "$cache/vmlinuz" -initrd "$cache/initrd.gz" \
  -append "console=ttyS0 panic=-1 quiet vm.work=$work vm.modules=$modules" \
  -serial "file:$work/console.log" -monitor "unix:$work/monitor,server=on,wait=off" \
  -virtfs local,path=/,mount_tag=host,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$work,mount_tag=work,security_model=none,multidevs=remap" \
  "$@" </dev/null >"$work/qemu.log" 2>&1
qemu=$?
tr -d '\r' <"$work/console.log" 2>/dev/null | grep -v '^\[ *[0-9.]*\] reboot: Power down$'
status=$(tr -d '\r' <"$work/console.log" 2>/dev/null | sed -n 's/^VM-EXIT \([0-9]*\)$/\1/p' | tail -1)
if [[ -z $status ]]; then
  [[ $qemu == 124 ]] && { echo "vm.sh: the guest did not end within $seconds s"; exit 124; }
  echo "vm.sh: the guest ended without a status (qemu $qemu):"
  cat "$work/qemu.log"
  exit 125
fi
exit "$status"
