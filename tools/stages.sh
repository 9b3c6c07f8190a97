# shellcheck shell=bash
# The stages of a test run, sourced by tools/test: each stage's output is shown as it comes and
# kept, its time, its status and what it counted are noted, and stage_summary ends the run with
# one line a stage and the verdict. The first stage that fails ends the run: the stages after it
# are noted as not run.
#
#   stage NAME KIND COMMAND...   KIND tells what the output counts: build (the build steps),
#                                ctest (the tests), checks (test-install's checks), windows (the
#                                tests under Wine and the checks of the zip) or none
#   stage_summary                prints the summary; its status is the failed stage's, else 0

stage_names=()
stage_states=()
stage_times=()
stage_counts=()
stage_failures=()
stage_failed=
stage_status=0
stage_started=$SECONDS
stage_logs=$(mktemp -d)
trap 'rm -rf "$stage_logs"' EXIT

# stage_time SECONDS: as minutes and seconds.
stage_time() {
  printf '%dm%02ds' $(($1 / 60)) $(($1 % 60))
}

# The counts of the last CTest run in a log: "N tests: P passed, S skipped, F failed".
stage_ctest_counts() {
  local line total failed skipped
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  [ -n "$line" ] || return 0
  total=${line##* }
  failed=$(sed -E 's/.* ([0-9]+) tests? failed.*/\1/' <<<"$line")
  skipped=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$1")
  printf '%d tests: %d passed, %d skipped, %d failed' "$total" $((total - failed - skipped)) \
    "$skipped" "$failed"
}

# The tests a CTest run names as failed, one a line.
stage_ctest_failures() {
  sed -n '/^The following tests FAILED:/,/^\(Errors while running CTest\)\?$/p' "$1" |
    grep -E '^[[:space:]]*[0-9]+ - ' | sed -E 's/^[[:space:]]*[0-9]+ - /test /'
}

# stage_check_counts PASSED FAILED: "N checks: P passed, F failed", nothing when there were none.
stage_check_counts() {
  (($1 + $2 > 0)) || return 0
  printf '%d checks: %d passed, %d failed' $(($1 + $2)) "$1" "$2"
}

stage_counts_of() {
  local kind=$1 log=$2 steps tests zip
  case $kind in
    build)
      # Ninja's last "[DONE/ALL]".
      steps=$(grep -oE '^\[[0-9]+/[0-9]+\]' "$log" | tail -n 1 | tr -d '[]')
      if [ -n "$steps" ] && [ "${steps%/*}" = "${steps#*/}" ]; then
        echo "${steps#*/} build steps"
      elif [ -n "$steps" ]; then
        echo "${steps%/*} of ${steps#*/} build steps"
      elif grep -q '^ninja: no work to do' "$log"; then
        echo "up to date"
      fi
      ;;
    ctest) stage_ctest_counts "$log" ;;
    checks)
      stage_check_counts "$(grep -c '^test-install: ok: ' "$log")" \
        "$(grep -c '^test-install: FAILED: ' "$log")"
      ;;
    windows)
      # The zip's checks report their tally in one line, after the tests under Wine.
      tests=$(stage_ctest_counts "$log")
      zip=$(sed -nE 's/^wine package: ([0-9]+) passed, ([0-9]+) failed$/\1 \2/p' "$log" | tail -n 1)
      # shellcheck disable=SC2086  # two numbers
      [ -z "$zip" ] || zip=$(stage_check_counts $zip)
      echo "${tests:-no tests}${zip:+; the zip: $zip}"
      ;;
  esac
}

stage_failures_of() {
  local kind=$1 log=$2
  case $kind in
    build) sed -n 's/^FAILED: /step /p' "$log" ;;
    ctest) stage_ctest_failures "$log" ;;
    checks) sed -n 's/^test-install: FAILED: /check /p' "$log" ;;
    windows)
      stage_ctest_failures "$log"
      sed -n 's/^FAILED: /check /p' "$log"
      ;;
  esac
}

stage() {
  local name=$1 kind=$2 log start status
  shift 2
  stage_names+=("$name")
  if [ -n "$stage_failed" ]; then
    stage_states+=("not run")
    stage_times+=("")
    stage_counts+=("")
    stage_failures+=("")
    return 0
  fi
  log=$stage_logs/${#stage_names[@]}.log
  echo "==== $name"
  start=$SECONDS
  "$@" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  stage_times+=("$(stage_time $((SECONDS - start)))")
  stage_counts+=("$(stage_counts_of "$kind" "$log")")
  stage_failures+=("$(stage_failures_of "$kind" "$log" | head -n 20)")
  if [ "$status" -eq 0 ]; then
    stage_states+=(ok)
  else
    stage_states+=(FAILED)
    stage_failed=$name
    stage_status=$status
  fi
}

stage_summary() {
  local i line
  echo
  echo "==== summary"
  for i in "${!stage_names[@]}"; do
    printf -v line '  %-16s %-8s %7s  %s' "${stage_names[i]}" "${stage_states[i]}" \
      "${stage_times[i]}" "${stage_counts[i]}"
    echo "${line%"${line##*[! ]}"}"
    if [ "${stage_states[i]}" = FAILED ] && [ -n "${stage_failures[i]}" ]; then
      while IFS= read -r line; do echo "      failed: $line"; done <<<"${stage_failures[i]}"
    fi
  done
  if [ -n "$stage_failed" ]; then
    echo "FAILED: the stage \"$stage_failed\" failed (status $stage_status) after" \
      "$(stage_time $((SECONDS - stage_started)))"
    return "$stage_status"
  fi
  echo "PASSED: every stage, in $(stage_time $((SECONDS - stage_started)))"
}
