#!/usr/bin/env bash
# The test command: installs what is missing, checks formatting, module
# dependencies and the web client's lint, builds the web client once, builds
# the sanitizer preset (asan: Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer) with that web client embedded, and runs every
# test: CTest, the web client's unit tests, and the browser tests against the
# sanitizer build's server, so the sanitizers watch it under a browser's
# traffic. Each step runs once and says how long it took.
#
#   bash scripts/test.sh [preset]   (asan by default; dev is the plain build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=${1:-asan}
cd "$here"
# shellcheck source=steps.sh
. scripts/steps.sh

step "install check" bash scripts/install-deps.sh

step "formatting" bash -c \
  "git ls-files -co --exclude-standard -- '*.cpp' '*.hpp' | xargs -r clang-format --dry-run -Werror"

step "module dependencies" bash scripts/check-deps.sh

step "no temporary in an awaiting statement" bash scripts/check-co-await.sh

# The web client's contract validators, generated from schema/ once for the
# lint, the build and both kinds of web tests.
step "contract generation (web)" bash -c "cd web && npm run --silent generate"

step "web lint" bash -c "cd web && npm run --silent lint"

# One web build, embedded by the C++ build (VELQUIN_WEB_DIST) instead of a
# build of its own per preset.
web_dist="$here/build/web-dist"
step "web build" bash -c \
  "cd web && npx tsc -p tsconfig.json && npx vite build --logLevel warn --outDir '$web_dist' --emptyOutDir"
export VELQUIN_WEB_DIST="$web_dist"

step "web unit tests" bash -c "cd web && npm run --silent test:unit"

step "C++ build ($preset)" bash scripts/build.sh "$preset"

step "CTest ($preset)" ctest --preset "$preset" --parallel "$(nproc)"

# The web client in Chromium against this preset's server, over fixture
# folders.
step "browser tests ($preset)" bash -c \
  "cd web && VELQUIN_SERVER_BIN='build/$preset/server/velquin-server' \
     VELQUIN_DESKTOP_FIXTURE_BIN='build/$preset/tools/desktop-fixture/desktop-fixture' \
     npm run --silent test:browser"

steps_summary
