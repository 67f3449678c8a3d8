#!/bin/sh
# Checks the module's binary interface:
#   check_exports.sh pe32|pe32+ <objdump> quenVantrel.dll   an i686 or x86-64 image, six plain
#                                                           export names, system DLL imports only
#   check_exports.sh elf <nm> quenVantrel.so                the same six names and no other symbol
# regsvr32 and hosts find the exports by their plain names; a decorated name (DllRegisterServer@0)
# or an extra export means the definition file stopped applying. A runtime DLL among the imports
# (libstdc++-6.dll, libgcc_s_dw2-1.dll, libwinpthread-1.dll) would not be found on a host.
set -u
kind=$1
tool=$2
module=$3

expected="CreateObject
DllCanUnloadNow
DllGetClassObject
DllMain
DllRegisterServer
DllUnregisterServer"

# System DLLs the module may import from, lower case.
system_dlls="kernel32.dll advapi32.dll ole32.dll oleaut32.dll msvcrt.dll user32.dll winmm.dll"

status=0
case $kind in
  pe32|pe32+)
    dump=$("$tool" -p "$module") || { echo "cannot read $module"; exit 1; }
    # The optional header's magic tells a 32-bit image (010b) from a 64-bit one (020b).
    magic=$(printf '%s\n' "$dump" | sed -n 's/^Magic[[:space:]]*\([0-9a-f]*\).*$/\1/p')
    case $kind in pe32) want=010b ;; *) want=020b ;; esac
    if [ "$magic" != "$want" ]; then
      echo "$module has the optional header magic '$magic', not $want ($kind)"
      status=1
    fi
    # The name pointer table lists one "[ n] Name" line per export.
    exports=$(printf '%s\n' "$dump" |
              sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
              sed -n 's/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' | LC_ALL=C sort)
    imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' |
              tr '[:upper:]' '[:lower:]')
    for dll in $imports; do
      case " $system_dlls " in
        *" $dll "*) ;;
        *) echo "imports from $dll, which is not a system DLL"; status=1 ;;
      esac
    done
    [ -n "$imports" ] || { echo "no imports found: the dump was not understood"; status=1; }
    ;;
  elf)
    exports=$("$tool" -D --defined-only "$module" | awk '{ print $NF }' | LC_ALL=C sort) ||
      { echo "cannot read $module"; exit 1; }
    ;;
  *)
    echo "usage: check_exports.sh pe32|pe32+|elf <tool> <module>"
    exit 2
    ;;
esac

if [ "$exports" != "$expected" ]; then
  echo "exports of $module:"
  printf '%s\n' "$exports"
  echo "expected exactly:"
  printf '%s\n' "$expected"
  status=1
fi
[ $status -eq 0 ] && echo "$module: six plain exports${imports:+, system imports only}"
exit $status
