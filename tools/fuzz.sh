#!/bin/sh
# Runs the fuzz targets of a fuzz build.
#   tools/fuzz.sh BUILD seeds [TARGET]           each target once over its seed files
#   tools/fuzz.sh BUILD run SECONDS [TARGET]     each target for SECONDS, corpus kept in BUILD/corpus
# In run mode FUZZ_RUNS, when set, also ends a target after that many
# executions, whichever comes first.
# TARGET (a seed list name such as dem) limits the run to that target.
set -e
BUILD=$1
MODE=$2
SECONDS_EACH=${3:-60}
ONLY=${4:-}
[ "$MODE" = seeds ] && ONLY=${3:-}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DEMOS="$ROOT/../shared/demos"
LIMIT=65536
# Long DEM recordings are cut shorter: every run reads and decodes every
# block, and a few dozen blocks already hold every kind of message.
DEM_LIMIT=16384
DM2_LIMIT=8192
# QWD recordings: a few dozen blocks hold every kind of message.
QWD_LIMIT=4096
# MVD2 recordings: the first block (the serverdata) and the frames after it.
MVD2_LIMIT=16384

# The little-endian 32-bit number at byte offset $2 of file $1, or nothing
# past the end.
le32_at() {
  set -- $(od -An -tu1 -j "$2" -N4 "$1" 2>/dev/null)
  [ $# = 4 ] && echo $(($1 + $2 * 256 + $3 * 65536 + $4 * 16777216))
}

# The byte at offset $2 of file $1, or nothing past the end.
byte_at() {
  set -- $(od -An -tu1 -j "$2" -N1 "$1" 2>/dev/null)
  [ $# = 1 ] && echo "$1"
}

# Copies the CD track text (up to its line feed) and the blocks of the DEM
# recording $1 that end within its first DEM_LIMIT bytes to $2: a cut
# anywhere else would leave no block layout, and the piece would not be read
# as a DEM file at all.
cut_dem() {
  end=0
  index=0
  for byte in $(od -An -tu1 -N10 "$1"); do
    index=$((index + 1))
    if [ "$byte" = 10 ]; then end=$index; break; fi
  done
  while length=$(le32_at "$1" "$end") && [ -n "$length" ]; do
    next=$((end + 16 + length))
    [ "$next" -le "$DEM_LIMIT" ] || break
    end=$next
  done
  head -c "$end" "$1" > "$2"
}

# Copies the blocks of the DM2 recording $1 that end within its first
# DM2_LIMIT bytes to $2 (a DM2 file may end after any block).
cut_dm2() {
  end=0
  while length=$(le32_at "$1" "$end") && [ -n "$length" ]; do
    [ "$length" -lt 2147483648 ] || break
    next=$((end + 4 + length))
    [ "$next" -le "$DM2_LIMIT" ] || break
    end=$next
  done
  head -c "$end" "$1" > "$2"
}

# The little-endian 16-bit number at byte offset $2 of file $1, or nothing
# past the end.
le16_at() {
  set -- $(od -An -tu1 -j "$2" -N2 "$1" 2>/dev/null)
  [ $# = 2 ] && echo $(($1 + $2 * 256))
}

# Copies the magic and the blocks of the MVD2 recording $1 that end within
# its first MVD2_LIMIT bytes to $2 (an MVD2 file may end after any block).
cut_mvd2() {
  end=4
  while length=$(le16_at "$1" "$end") && [ -n "$length" ] && [ "$length" -gt 0 ]; do
    next=$((end + 2 + length))
    [ "$next" -le "$MVD2_LIMIT" ] || break
    end=$next
  done
  head -c "$end" "$1" > "$2"
}

# Copies the blocks of the QWD recording $1 that end within its first
# QWD_LIMIT bytes to $2: the walk takes a file only when its blocks end
# exactly at its end.
cut_qwd() {
  end=0
  while type=$(byte_at "$1" $((end + 4))) && [ -n "$type" ]; do
    case $type in
      0) next=$((end + 41)) ;;
      2) next=$((end + 13)) ;;
      1) length=$(le32_at "$1" $((end + 5))); [ -n "$length" ] || break; next=$((end + 9 + length)) ;;
      *) break ;;
    esac
    [ "$next" -le "$QWD_LIMIT" ] || break
    end=$next
  done
  head -c "$end" "$1" > "$2"
}

status=0
for list in "$ROOT"/fuzz/seeds/*.txt; do
  target=$(basename "$list" .txt)
  [ -z "$ONLY" ] || [ "$ONLY" = "$target" ] || continue
  program="$BUILD/${target}_fuzz"
  [ -x "$program" ] || { echo "missing fuzz target $program"; exit 1; }
  seeds="$BUILD/seeds/$target"
  rm -rf "$seeds"; mkdir -p "$seeds"
  grep -v '^#' "$list" | while read -r entry; do
    [ -n "$entry" ] || continue
    case "$entry" in
      demos/*) source="$DEMOS/${entry#demos/}" ;;
      demos2/*) source="${DEMOS}2/${entry#demos2/}" ;;
      *) source="$ROOT/$entry" ;;
    esac
    [ -f "$source" ] || continue
    seed="$seeds/$(echo "$entry" | tr '/' '_')"
    case "$entry" in
      demos/*.dem) cut_dem "$source" "$seed" ;;
      demos/*.dm2) cut_dm2 "$source" "$seed" ;;
      demos/*.qwd | demos2/*.qwd) cut_qwd "$source" "$seed" ;;
      demos2/*.mvd2) cut_mvd2 "$source" "$seed" ;;
      *) head -c "$LIMIT" "$source" > "$seed" ;;
    esac
  done
  if [ "$MODE" = seeds ]; then
    echo "fuzz seeds: $target ($(ls "$seeds" | wc -l) inputs)"
    "$program" "$seeds"/* > "$BUILD/$target.seeds.log" 2>&1 || { cat "$BUILD/$target.seeds.log"; status=1; }
  else
    # Absolute paths: a target may change its working directory while it
    # runs an input (the cutter's), and crash files must not land there.
    build_dir=$(cd "$BUILD" && pwd)
    corpus="$build_dir/corpus/$target"
    artifacts="$build_dir/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    dictionary=""
    [ -f "$ROOT/fuzz/seeds/$target.dict" ] && dictionary="-dict=$ROOT/fuzz/seeds/$target.dict"
    echo "fuzzing $target for ${SECONDS_EACH}s"
    # Mask 3 closes the targets' standard output and error (stray bytes of
    # the text scanner, error lines of rejected inputs); libFuzzer and the
    # sanitizers keep reporting on a copy of standard error.
    # The log goes through a pipe: a target may cap the size of the files it
    # writes (the cutter's), and a long run's log must not count against it.
    result="$BUILD/$target.fuzz.status"
    { code=0
      "$program" -max_total_time="$SECONDS_EACH" -runs="${FUZZ_RUNS:--1}" -timeout=10 -close_fd_mask=3 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" $dictionary "$corpus" "$build_dir/seeds/$target" 2>&1 || code=$?
      echo $code > "$result"; } | cat > "$BUILD/$target.fuzz.log"
    [ "$(cat "$result")" = 0 ] || { tail -50 "$BUILD/$target.fuzz.log"; status=1; }
    grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$BUILD/$target.fuzz.log" | tail -1
  fi
done
[ "$status" = 0 ] && echo "fuzz targets: no findings"
exit $status
