#!/usr/bin/env bash
# Builds the download archive from OMBRAVEL.EXE with scripts/make-archive.sh, unpacks it and
# checks what a user gets: exactly the program, the guide and the example; the program as built,
# with its manifest and version information, importing no library that one path alone needs,
# within its size budget (64-bit);
# text files with CR LF line ends; a guide that names every switch of the usage text and every
# exit status the program has; an example that knows every exit status and a guide that tells its
# default time limit.
#   archive-test.sh OMBRAVEL.EXE
set -uo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The size budget of the 64-bit Ombravel.exe, in bytes. What it buys: the program without
# libstdc++'s streams and locales, which a single stringstream pulls in (about 720,000 bytes
# more, and about 0.7 MiB more private memory and a slower start under Wine). The program is
# about 380,000 bytes; a change that brings them back fails here, on its own branch.
MAX_BYTES_WIN64=400000
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

if ! bash "$here/scripts/make-archive.sh" "$exe" "$work/Ombravel-test.zip"; then
  echo "FAILED: no archive"
  exit 1
fi

entries=$(unzip -Z1 "$work/Ombravel-test.zip" | sort | tr '\n' ' ')
[ "$entries" = "Ombravel.exe README.txt examples/repair-folder.cmd " ] ||
  fail "the archive holds: $entries"

mkdir "$work/unpacked"
unzip -q "$work/Ombravel-test.zip" -d "$work/unpacked" || { echo "FAILED: unzip"; exit 1; }
cmp -s "$exe" "$work/unpacked/Ombravel.exe" || fail "Ombravel.exe differs from the build's"

# Resource types in the .rsrc directory: 0x10 version information, 0x18 manifest.
resources=$(x86_64-w64-mingw32-objdump -p "$work/unpacked/Ombravel.exe" |
            sed -n '/The .rsrc Resource Directory/,$p')
for type in 000010 000018; do
  grep -q "^[0-9a-f]\{3\}   Entry: ID: 0x$type," <<<"$resources" ||
    fail "Ombravel.exe has no resource of type 0x$type"
done

if x86_64-w64-mingw32-objdump -f "$exe" | grep -q 'file format pei-x86-64'; then
  size=$(stat -c %s "$exe")
  [ "$size" -le "$MAX_BYTES_WIN64" ] ||
    fail "Ombravel.exe is $size bytes, over its budget of $MAX_BYTES_WIN64"
fi

# Libraries that serve one path only are loaded by that path, not imported at start.
imports=$(x86_64-w64-mingw32-objdump -p "$work/unpacked/Ombravel.exe" |
          sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z')
[ -n "$imports" ] || fail "no imports found in Ombravel.exe"
for dll in shell32.dll ole32.dll wtsapi32.dll; do
  grep -qx "$dll" <<<"$imports" && fail "Ombravel.exe imports $dll at start"
done

for text in README.txt examples/repair-folder.cmd; do
  f=$work/unpacked/$text
  lines=$(tr -cd '\n' <"$f" | wc -c)
  crlf=$(grep -c $'\r$' "$f")
  [ "$lines" -gt 0 ] && [ "$lines" -eq "$crlf" ] ||
    fail "$text: $crlf of $lines lines end with CR LF"
done

readme=$work/unpacked/README.txt
# Every switch the usage text names (app/cmdline.cpp, from "UsageText =" to its ";").
usage=$(sed -n '/UsageText =/,/;$/p' "$here/app/cmdline.cpp")
switches=$(grep -o '/[A-Z]\+' <<<"$usage" | sort -u)
[ -n "$switches" ] || fail "no switches found in the usage text"
for switch in $switches; do
  grep -q "^  $switch\b" "$readme" || fail "README.txt does not explain $switch"
  grep -q "\[$switch" <<<"$(grep -m1 '^  Ombravel ' "$readme")" ||
    fail "README.txt's command line lacks $switch"
done
# Every value of the exit status enumeration, wherever in app/ it is declared.
statuses=$(sed -n '/enum TExitStatus/,/};/s/^ *Exit[A-Za-z]* = \([0-9]\+\).*/\1/p' \
           "$here"/app/*.h)
[ -n "$statuses" ] || fail "no exit statuses found in app/"
for status in $statuses; do
  grep -q "^  $status  [^ ]" "$readme" || fail "README.txt does not explain exit status $status"
done
# The example: a meaning for every exit status, and the guide tells its default time limit.
example=$work/unpacked/examples/repair-folder.cmd
for status in $statuses; do
  grep -q "^if \"%1\"==\"$status\" set \"MEANING=" "$example" ||
    fail "repair-folder.cmd has no meaning for exit status $status"
done
limit=$(sed -n 's/^if not defined TIMEOUTGIVEN set "SWITCHES=%SWITCHES% \(\/TIMEOUT [0-9]*\)"\r$/\1/p' \
        "$example")
[ -n "$limit" ] || fail "repair-folder.cmd adds no default /TIMEOUT"
grep -qF "each run gets $limit" "$readme" || fail "README.txt does not tell the default $limit"
for needed in 'Ombravel.LOG beside Ombravel.exe' '%LOCALAPPDATA%\Ombravel\Ombravel.LOG' \
              'examples\repair-folder.cmd INFOLDER OUTFOLDER'; do
  grep -qF "$needed" "$readme" || fail "README.txt does not mention $needed"
done

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "archive: $entries- all checks passed"
