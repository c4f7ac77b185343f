#!/usr/bin/env bash
# Runs the example Jenkinsfile under groovy against the stand-in of the Jenkins steps it uses
# (jenkinsfile_test.groovy beside this script): every case in one JVM. Its names are checked
# against file-names.json beside it, the table the Buildbot batch's test reads too.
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
exec groovy "$(dirname "$0")/jenkinsfile_test.groovy" "$file" "$(dirname "$0")/file-names.json"
