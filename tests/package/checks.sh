# Sourced by the package tests that go on after a failed check and report
# them all: a scratch folder removed at the end, fail to count a failure.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
