#!/usr/bin/env bash
# The run command: installs what is missing, builds Velquin and starts it.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh
bash scripts/build.sh release
app="$here/build/release/desktop/velquin"
if [ -x "$app" ]; then
  exec "$app" "$@"
fi
echo "Velquin's libraries and tests are built (build/release), but the server and"
echo "the desktop shell do not exist yet: there is nothing to run."
