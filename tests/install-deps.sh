#!/bin/sh
# Installs what the build and the tests need on Debian 12 (run as root).
set -e
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
  g++ cmake make libgtest-dev python3 python3-samba samba smbclient attr \
  util-linux strace time gdb mtools dosbox cpio \
  qemu-system-x86 linux-image-amd64 busybox-static \
  clang-14 libclang-rt-14-dev hyperfine mandoc man-db dpkg-dev file \
  libfuse3-dev fuse3 pkg-config
