# shellcheck shell=bash
# The tally of a test script's checks, sourced by the Wine scripts: each check passes or fails
# under its title, a failure with lines that tell why; the script ends with report_checks, whose
# status is the script's.
passed=0
failed=0

# pass TITLE
pass() {
  passed=$((passed + 1))
  echo "ok: $1"
}

# fail TITLE [LINE...]: each line indented under the title.
fail() {
  failed=$((failed + 1))
  echo "FAILED: $1"
  shift
  local line
  for line in "$@"; do echo "  $line"; done
}

# expect_equal TITLE GOT EXPECTED
expect_equal() {
  if [ "$2" == "$3" ]; then
    pass "$1"
  else
    fail "$1" "expected: $(printf '%s' "$3" | head -c 600)" "got:      $(printf '%s' "$2" | head -c 600)"
  fi
}

# report_checks NAME: the tally; true when every check passed.
report_checks() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
