#!/usr/bin/env bash
# Runs every Linux test program of the linux preset under valgrind's memcheck; fails on any
# error or leak. Three settings keep it honest on Debian 12: the threads are scheduled fairly
# (the tests' workers and test threads hand work to each other and must all make progress);
# glibc's AVX2 string routines, which valgrind 3.19 misreads as invalid reads, are switched off;
# and googletest's byte dump of test parameters (their padding) is suppressed.
set -uo pipefail
cd "$(dirname "$0")/.."
cmake --preset linux >/dev/null && cmake --build --preset linux -j "$(nproc)" || exit 1
export GLIBC_TUNABLES=glibc.cpu.hwcaps=-AVX2
failed=()
for program in $(find build/linux/tests -type f -name '*_tests' -perm -u+x | sort); do
  echo "=== memcheck $program"
  if ! valgrind -q --fair-sched=yes --suppressions=scripts/valgrind.supp \
       --leak-check=full --errors-for-leak-kinds=definite,indirect \
       --error-exitcode=99 "$program" --gtest_brief=1; then
    failed+=("$program")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED under memcheck: ${failed[*]}"
  exit 1
fi
echo "memcheck clean"
