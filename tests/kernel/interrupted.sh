#!/usr/bin/env bash
# interrupted.sh CHECKOUT
#
# Ctrl-C on scripts/run, while its program waits for a window to close, ends the engine and the run
# with 130, as a shell reports an interrupted program: once for the whole process group, as a
# terminal sends it, and once for scripts/run alone.
set -euo pipefail
root=$1
image=$PWD/waitsForItsWindow.im
wine "$root/build/release/mkimage.exe" -o "$image" "$root/smalltalk/kernel" \
  "$root/smalltalk/examples/window/graphics.st" "$root/tests/kernel/waitsForItsWindow.st"

engine() { pgrep -f "^[^ ]*zbnt\.exe .*$image" || true; }

failed=0
for whom in group run; do
  output=$PWD/interrupted.$whom.txt
  setsid "$root/scripts/run" "$image" >"$output" 2>&1 &
  run=$!
  for _ in $(seq 600); do
    ! grep -q waiting "$output" || break
    sleep 0.1
  done
  if [ $whom = group ]; then kill -INT -- -$run; else kill -INT $run; fi
  status=0
  wait $run || status=$?
  [ $status = 130 ] || {
    echo "Ctrl-C to the $whom: scripts/run ended with $status, not 130, and printed:"
    cat "$output"
    failed=1
  }
  for _ in $(seq 50); do
    [ -n "$(engine)" ] || break
    sleep 0.1
  done
  [ -z "$(engine)" ] || {
    echo "Ctrl-C to the $whom: the engine still runs"
    kill $(engine)
    failed=1
  }
done
exit $failed
