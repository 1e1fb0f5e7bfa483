#!/usr/bin/env bash
# The run command: installs what is missing, builds Velquin (release) and
# starts it: the desktop shell when it is built and a display is available,
# else the server alone (open the address it prints in a browser).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh
bash scripts/build.sh release velquin velquin-server
app="$here/build/release/desktop/velquin"
server="$here/build/release/server/velquin-server"
# The desktop application needs a display; without one, the server alone
# serves the web client to a browser.
if [ -x "$app" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec "$app" "$@"
fi
if [ -x "$server" ]; then
  exec "$server"
fi
echo "Velquin's libraries and tests are built (build/release), but neither the"
echo "desktop application nor the server exists: there is nothing to run."
