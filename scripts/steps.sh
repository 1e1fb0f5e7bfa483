# Sourced by the test command and CI: runs named steps, printing each one's
# elapsed time as it ends and all of them at the end, so a slow step shows
# where the time of a run went.
#
#   step NAME COMMAND...   runs COMMAND; a failure stops the run (set -e)
#   steps_summary          prints every step's time and the total

steps_names=()
steps_seconds=()
steps_started=${steps_started:-$(date +%s)}

step() {
  local name=$1
  shift
  echo "== $name"
  local start
  start=$(date +%s)
  local rc=0
  "$@" || rc=$?
  local took=$(($(date +%s) - start))
  steps_names+=("$name")
  steps_seconds+=("$took")
  if [ "$rc" -ne 0 ]; then
    echo "-- $name: failed (exit $rc) after ${took}s"
    steps_summary
    exit "$rc"
  fi
  echo "-- $name: ${took}s"
}

steps_summary() {
  echo "== step times"
  local i
  for i in "${!steps_names[@]}"; do
    printf '%6ss  %s\n' "${steps_seconds[$i]}" "${steps_names[$i]}"
  done
  printf '%6ss  %s\n' "$(($(date +%s) - steps_started))" "total"
}
