#!/bin/sh
# Installs what the build and the tests need on Debian 12 (run as root).
set -e
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  g++ cmake make libgtest-dev python3 python3-samba samba smbclient attr \
  util-linux strace time gdb mtools dosfstools dosbox cpio \
  g++-mingw-w64-x86-64 wine wine64 \
  qemu-system-x86 linux-image-amd64 busybox-static ntfs-3g fuse2fs exfatprogs e2fsprogs kmod \
  clang-14 libclang-rt-14-dev hyperfine mandoc man-db dpkg-dev file \
  lintian git libfuse3-dev fuse3 pkg-config nfs-kernel-server

# DOSBox-X for the DOS tests: the emulators package, run under node. The
# machine's own node and npm serve when they are there.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  apt-get install -y -o DPkg::Lock::Timeout=900 --no-install-recommends nodejs npm
fi
npm ci --prefix "$(dirname "$0")/dos" --ignore-scripts --no-audit --no-fund
