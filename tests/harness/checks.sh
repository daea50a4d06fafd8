# Sourced by the shell-script tests: `check WHAT COMMAND...` runs one check and counts it;
# `report_checks` prints "N passed, N failed" and fails when any check did.
passed=0
failed=0
check() {
  local what="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what" >&2
  fi
}
report_checks() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}
