#!/usr/bin/env bash
# Writes the download archive for one build of Ombravel: make-archive.sh OMBRAVEL.EXE OUT.zip
# The archive holds Ombravel.exe, README.txt and examples\repair-folder.cmd, the text files
# with CR LF line ends.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
exe=$1
out=$2
[ -f "$exe" ] || { echo "make-archive: $exe does not exist" >&2; exit 1; }

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/examples"
cp "$exe" "$stage/Ombravel.exe"
crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1" >"$2"; }
crlf "$here/package/README.txt" "$stage/README.txt"
crlf "$here/examples/repair-folder.cmd" "$stage/examples/repair-folder.cmd"

mkdir -p "$(dirname "$out")"
out=$(cd "$(dirname "$out")" && pwd)/$(basename "$out")
rm -f "$out"
# -X: no Unix owners or times beyond the standard ones; -D: no separate folder entries.
(cd "$stage" && zip -q -X -D "$out" Ombravel.exe README.txt examples/repair-folder.cmd)
echo "make-archive: $out"
