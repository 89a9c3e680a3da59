#!/bin/sh
# `make run`: the summary of the bundled sample LMP demo and the first lines
# of its text form; then the bundled sample Quake DEM converted to text and
# back, with the first lines of its text.
# The outputs go to a temporary folder, removed at the end.
BUILD=$(cd "$1" && pwd)
SAMPLE=$2
DEM_SAMPLE=${3:-tests/data/dem/sample.dem}
ZORV="$BUILD/zorv"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/zorv-sample.XXXXXX")
trap 'rm -rf "$WORK"' EXIT

echo "\$ zorv -i $SAMPLE"
"$ZORV" -i "$SAMPLE" 2>&1
cp "$SAMPLE" "$WORK/sample.lmp"
if (cd "$WORK" && "$ZORV" -s sample.lmp sample.txt 2>/dev/null); then
  echo "\$ zorv -s sample.lmp sample.txt  (first lines)"
  head -n 20 "$WORK/sample.txt" | tr -d '\r'
fi

echo
cp "$DEM_SAMPLE" "$WORK/sample.dem"
cd "$WORK" || exit 1
echo "\$ zorv -i sample.dem"
"$ZORV" -i sample.dem 2>&1
echo "\$ zorv -s sample.dem sample_dem.txt"
"$ZORV" -s sample.dem sample_dem.txt 2>&1 || exit 1
echo "(first lines of sample_dem.txt)"
head -n 24 sample_dem.txt | tr -d '\r'
echo "\$ zorv -l sample_dem.txt back.dem"
"$ZORV" -l sample_dem.txt back.dem 2>&1 || exit 1
echo "\$ zorv -i back.dem   (a block without messages is not written back)"
"$ZORV" -i back.dem 2>&1
