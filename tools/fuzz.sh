#!/bin/sh
# Runs the fuzz targets of a fuzz build.
#   tools/fuzz.sh BUILD seeds         each target once over its seed files
#   tools/fuzz.sh BUILD run SECONDS   each target for SECONDS, corpus kept in BUILD/corpus
set -e
BUILD=$1
MODE=$2
SECONDS_EACH=${3:-60}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEMOS="$ROOT/../shared/demos"
status=0
for list in "$ROOT"/fuzz/seeds/*.txt; do
  target=$(basename "$list" .txt)
  program="$BUILD/${target}_fuzz"
  [ -x "$program" ] || { echo "missing fuzz target $program"; exit 1; }
  seeds="$BUILD/seeds/$target"
  rm -rf "$seeds"; mkdir -p "$seeds"
  grep -v '^#' "$list" | while read -r entry; do
    [ -n "$entry" ] || continue
    case "$entry" in
      demos/*) source="$DEMOS/${entry#demos/}" ;;
      *) source="$ROOT/$entry" ;;
    esac
    [ -f "$source" ] || continue
    head -c 65536 "$source" > "$seeds/$(echo "$entry" | tr '/' '_')"
  done
  if [ "$MODE" = seeds ]; then
    echo "fuzz seeds: $target ($(ls "$seeds" | wc -l) inputs)"
    "$program" "$seeds"/* > "$BUILD/$target.seeds.log" 2>&1 || { cat "$BUILD/$target.seeds.log"; status=1; }
  else
    corpus="$BUILD/corpus/$target"
    mkdir -p "$corpus"
    echo "fuzzing $target for ${SECONDS_EACH}s"
    "$program" -max_total_time="$SECONDS_EACH" -close_fd_mask=2 -print_final_stats=1 "$corpus" "$seeds" \
      > "$BUILD/$target.fuzz.log" 2>&1 || { tail -50 "$BUILD/$target.fuzz.log"; status=1; }
    grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$BUILD/$target.fuzz.log" | tail -1
  fi
done
[ "$status" = 0 ] && echo "fuzz targets: no findings"
exit $status
