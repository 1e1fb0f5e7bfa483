#!/usr/bin/env bash
# The test command: installs what is missing, checks formatting, builds the
# given preset (dev by default) and runs every test.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=${1:-dev}
cd "$here"

bash scripts/install-deps.sh

echo "== formatting"
git ls-files -co --exclude-standard -- '*.cpp' '*.hpp' | xargs -r clang-format --dry-run -Werror

echo "== module dependencies"
bash scripts/check-deps.sh

echo "== build ($preset)"
bash scripts/build.sh "$preset"

echo "== tests ($preset)"
ctest --preset "$preset" --parallel "$(nproc)"

# ---- The web client's tests (the generated contract validators against the
# server's golden vectors). npm ci ran in install-deps.sh.
echo "== web tests"
(cd web && npm test)

# ---- The web client in Chromium against this preset's server, over fixture
# folders.
echo "== web browser tests ($preset)"
(cd web && VELQUIN_SERVER_BIN="build/$preset/server/velquin-server" \
  VELQUIN_DESKTOP_FIXTURE_BIN="build/$preset/tools/desktop-fixture/desktop-fixture" \
  npm run test:e2e)
