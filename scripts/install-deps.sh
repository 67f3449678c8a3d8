#!/usr/bin/env bash
# Installs what building and testing need on a fresh Debian 12 machine, run as root.
# Idempotent: it installs only the packages that are missing and says which.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: run as root (apt-get needs it)" >&2
  exit 1
fi

linux_pkgs=(cmake make g++ pkg-config googletest libgtest-dev libgmock-dev libbenchmark-dev
            libswscale-dev)
# The memcheck runner (scripts/run-memcheck.sh, part of scripts/run-long.sh).
memcheck_pkgs=(valgrind)
# The fuzz targets: clang with its sanitizer and libFuzzer runtimes; xxd writes their seeds.
fuzz_pkgs=(clang libclang-rt-14-dev xxd)
# The export tool's command line (header-only, used by both targets) and ffprobe, which
# scripts/run-export.sh checks the exported files with.
tool_pkgs=(libcli11-dev ffmpeg)
windows_pkgs=(g++-mingw-w64-i686 mingw-w64-i686-dev wine wine32:i386)
# The 64-bit DLL and its Wine (wine64 sits beside wine32; /usr/bin/wine hands PE32+ programs to it).
windows64_pkgs=(g++-mingw-w64-x86-64 mingw-w64-x86-64-dev wine64)
# The platform's default renderers under Wine: the mixing video renderer needs an X display (a
# virtual one) and GL of both architectures; the DirectSound renderer needs a sound server (one
# with a null sink, which plays in real time and so paces playback).
renderer_pkgs=(xvfb xauth libgl1:i386 libgl1-mesa-dri:i386 libgl1 libgl1-mesa-dri pulseaudio)

missing=()
for p in "${linux_pkgs[@]}" "${memcheck_pkgs[@]}" "${fuzz_pkgs[@]}" "${tool_pkgs[@]}" \
         "${windows_pkgs[@]}" "${windows64_pkgs[@]}" "${renderer_pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  echo "install-deps: adding the i386 architecture (for wine32)"
  dpkg --add-architecture i386
fi
echo "install-deps: installing ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: done"
