#!/usr/bin/env bash
# Runs every Linux test program of the linux preset under valgrind's memcheck, then a long
# export; fails on any error or leak. Four settings keep it honest on Debian 12: the threads are
# scheduled fairly (the tests' workers and test threads hand work to each other and must all make
# progress); glibc's AVX2 string routines, which valgrind 3.19 misreads as invalid reads, are
# switched off; googletest's byte dump of test parameters (their padding) is suppressed; and a
# program's own operator new[] stays in place (the filter tests measure and refuse the arrays the
# roster asks for; memcheck still sees the allocations it hands on to the standard library).
#
# The export is the tool's own run of a host (vt_export): VT_MEMCHECK_EXPORT_S seconds of
# timeline (default 600: 17983 frames of 320x180 at 29.97 fps and 48 kHz stereo audio in 3000
# chunks) through the module and the stand-in's graph into Y4M and WAV files, every frame and
# sample checked. About half a minute under memcheck, the test programs a minute more (of that
# the reliability walks most). Its files (1.7 GB at the default length) go to build/memcheck-export and are removed
# once checked.
set -uo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null && cmake --build --preset linux -j "$(nproc)" || exit 1
export GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2
memcheck=(valgrind -q --fair-sched=yes --suppressions=scripts/valgrind.supp
          --soname-synonyms=somalloc=nouserintercepts
          --leak-check=full --errors-for-leak-kinds=definite,indirect --error-exitcode=99)
failed=()
programs=0
for program in $(find build/linux/tests -type f -name '*_tests' -perm -u+x | sort); do
  echo "=== memcheck $program"
  programs=$((programs + 1))
  "${memcheck[@]}" "$program" --gtest_brief=1 || failed+=("$program")
done

export_s=${VT_MEMCHECK_EXPORT_S:-600}
export_dir=build/memcheck-export
echo "=== memcheck vt_export: $export_s s of timeline into $export_dir"
rm -rf "$export_dir"
if "${memcheck[@]}" build/linux/module/vt_export --duration "$export_s" \
     --video 320x180@29.97 --audio 48000:2 --output "$export_dir" --display lines \
     --timeout 3600; then
  rm -rf "$export_dir"
else
  failed+=("vt_export (its files are kept in $export_dir)")
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED under memcheck: ${failed[*]}"
  exit 1
fi
echo "memcheck clean: $programs test programs and a $export_s s export"
