#!/usr/bin/env bash
# The example Jenkinsfile is valid Groovy: a Groovy parser takes it whole. A copy cut short by
# its last brace must be refused first, so that a parser that takes anything fails the test.
set -euo pipefail

file="${1:?usage: jenkinsfile-test.sh JENKINSFILE}"
if ! command -v groovy >/dev/null; then
  echo "groovy is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
# Debian's groovy looks for Java under /usr/lib/jvm/default-java unless told.
if [ -z "${JAVA_HOME:-}" ] && [ ! -x /usr/lib/jvm/default-java/bin/java ]; then
  JAVA_HOME="$(dirname "$(dirname "$(readlink -f "$(command -v java)")")")"
  export JAVA_HOME
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
parse='new GroovyShell().parse(new File(args[0]))'

sed '$ d' "$file" > "$work/cut.groovy"
if groovy -e "$parse" "$work/cut.groovy" > "$work/cut.out" 2>&1; then
  echo "the parser took a Jenkinsfile without its last line" >&2
  exit 1
fi
groovy -e "$parse" "$file"
echo "parsed: $file"
