#!/usr/bin/env bash
# Renders the mascot drawing (art/mascot.svg) to the 388x250 PNG the pages embed
# (src/mascot.png), with Debian's chromium. Run it after changing the drawing.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp art/mascot.svg "$work/"
cat >"$work/page.html" <<'HTML'
<!doctype html><html><head><style>html,body{margin:0;background:transparent}img{display:block}</style></head>
<body><img src="mascot.svg" width="388" height="250"></body></html>
HTML
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=388,250 \
  --default-background-color=00000000 --screenshot="$work/mascot.png" "file://$work/page.html" 2>/dev/null
cp "$work/mascot.png" src/mascot.png
