#!/usr/bin/env bash
# The desktop launcher makes the data folder, readable by the user alone, and starts Korvo there.
set -euo pipefail
launcher="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
cp "$launcher" "$work/bin/korvo-desktop"
# A stand-in for the program that tells where it was started and with what.
cat > "$work/bin/korvo" <<'STANDIN'
#!/bin/sh
pwd > "$KORVO_TEST_OUT"
STANDIN
chmod +x "$work/bin/korvo" "$work/bin/korvo-desktop"

fail() { echo "FAIL: $*" >&2; exit 1; }

check() { # XDG_DATA_HOME (or empty) HOME expected-folder
  local xdg=$1 home=$2 expected=$3
  rm -f "$work/out"
  (
    cd /
    if [ -n "$xdg" ]; then export XDG_DATA_HOME="$xdg"; else unset XDG_DATA_HOME; fi
    HOME="$home" KORVO_TEST_OUT="$work/out" "$work/bin/korvo-desktop"
  )
  [ "$(cat "$work/out")" = "$expected" ] || fail "started in $(cat "$work/out"), not $expected"
  [ "$(stat -c %a "$expected")" = 700 ] || fail "$expected has mode $(stat -c %a "$expected")"
}

mkdir -p "$work/home"
check "" "$work/home" "$work/home/.local/share/korvo"
check "$work/xdg" "$work/home" "$work/xdg/korvo"
# A folder that exists with looser rights is closed to others as well.
mkdir -p "$work/loose/korvo" && chmod 755 "$work/loose/korvo"
check "$work/loose" "$work/home" "$work/loose/korvo"
echo "launcher: all passed"
