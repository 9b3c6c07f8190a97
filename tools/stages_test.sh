#!/usr/bin/env bash
# The summary of tools/test's stages (tools/stages.sh), on stages that print what the real ones
# print: the counts and times of each, the failed tests and checks named, the stages after a
# failure not run, and the status of the run.
# Usage: bash tools/stages_test.sh
set -uo pipefail
library=$(cd "$(dirname "$0")" && pwd)/stages.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tally_passed=0
tally_failed=0
expect() {
  if [ "$2" == "$3" ]; then
    tally_passed=$((tally_passed + 1))
  else
    tally_failed=$((tally_failed + 1))
    printf 'FAILED: %s\n  expected: %s\n  got:      %s\n' "$1" "$3" "$2"
  fi
}

# What the stages print.
ctest_passed() {
  printf '100%% tests passed, 0 tests failed out of 5\n\nThe following tests did not run:\n'
  printf '\t  3 - w32.A.OnlyDos (Skipped)\n\t  4 - dos.A.OnlyW32 (Skipped)\n'
}
ctest_failed() {
  printf '60%% tests passed, 2 tests failed out of 5\n\nThe following tests did not run:\n'
  printf '\t  1 - w32.A.OnlyDos (Skipped)\n\nThe following tests FAILED:\n'
  printf '\t  2 - dos.A.B (Failed)\n\t  4 - w32.C.D (Timeout)\nErrors while running CTest\n'
  return 8
}
built() { printf '[1/3] Building a\n[2/3] Building b\n[3/3] Linking c\n'; }
up_to_date() { echo 'ninja: no work to do.'; }
build_failed() {
  printf '[1/2] Building a\nFAILED: engine/a.o\nerror\nninja: build stopped: subcommand failed.\n'
  return 1
}
checks() { printf 'test-install: ok: one\ntest-install: ok: two\ntest-install: ok: three\n'; }
checks_failed() {
  printf 'test-install: ok: one\ntest-install: FAILED: the README\ntest-install: 1 checks failed\n'
  return 1
}
windows() {
  printf '100%% tests passed, 0 tests failed out of 7\nok: a\nFAILED: b\n  got: c\n'
  printf 'wine package: 16 passed, 1 failed\n'
  return 1
}

# run STAGES...: the summary of a run of the named stages, with its status last.
run() {
  (
    # shellcheck source=tools/stages.sh
    source "$library"
    for kind_and_command in "$@"; do
      stage "${kind_and_command#*:}" "${kind_and_command%%:*}" "${kind_and_command#*:}"
    done
    stage_summary
    echo "status $?"
  ) | sed -n '/^==== summary$/,$p' | sed -E 's/[0-9]+m[0-9]{2}s/TIME/g'
}

expect "every stage passes" "$(run build:built build:up_to_date ctest:ctest_passed checks:checks)" \
  "==== summary
  built            ok         TIME  3 build steps
  up_to_date       ok         TIME  up to date
  ctest_passed     ok         TIME  5 tests: 3 passed, 2 skipped, 0 failed
  checks           ok         TIME  3 checks: 3 passed, 0 failed
PASSED: every stage, in TIME
status 0"

touch "$work/not-touched"
never() { rm "$work/not-touched"; }
expect "failed tests end the run with CTest's status" \
  "$(run ctest:ctest_passed ctest:ctest_failed none:never checks:checks)" \
  "==== summary
  ctest_passed     ok         TIME  5 tests: 3 passed, 2 skipped, 0 failed
  ctest_failed     FAILED     TIME  5 tests: 2 passed, 1 skipped, 2 failed
      failed: test dos.A.B (Failed)
      failed: test w32.C.D (Timeout)
  never            not run
  checks           not run
FAILED: the stage \"ctest_failed\" failed (status 8) after TIME
status 8"
expect "a stage after a failed one does not run" "$(ls "$work")" not-touched

expect "a failed build step" "$(run build:build_failed ctest:ctest_passed)" \
  "==== summary
  build_failed     FAILED     TIME  1 of 2 build steps
      failed: step engine/a.o
  ctest_passed     not run
FAILED: the stage \"build_failed\" failed (status 1) after TIME
status 1"

expect "a failed check" "$(run checks:checks_failed)" \
  "==== summary
  checks_failed    FAILED     TIME  2 checks: 1 passed, 1 failed
      failed: check the README
FAILED: the stage \"checks_failed\" failed (status 1) after TIME
status 1"

expect "the Windows stage's tests and the zip's checks" "$(run windows:windows)" \
  "==== summary
  windows          FAILED     TIME  7 tests: 7 passed, 0 skipped, 0 failed; the zip: 17 checks: 16 passed, 1 failed
      failed: check b
FAILED: the stage \"windows\" failed (status 1) after TIME
status 1"

echo "stages: $tally_passed passed, $tally_failed failed"
[ "$tally_failed" -eq 0 ]
