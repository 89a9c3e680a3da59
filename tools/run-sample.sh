#!/bin/sh
# `make run`: the summary of the bundled sample demo, then the first lines of
# its text form when the text conversion is available.
BUILD=$1
SAMPLE=$2
echo "\$ zorv -i $SAMPLE"
"$BUILD/zorv" -i "$SAMPLE" 2>&1
OUT=$(mktemp "${TMPDIR:-/tmp}/zorv-sample.XXXXXX")
if "$BUILD/zorv" -s "$SAMPLE" "$OUT" 2>/dev/null; then
  echo "\$ zorv -s $SAMPLE sample.txt  (first lines)"
  head -n 20 "$OUT" | tr -d '\r'
fi
rm -f "$OUT"
