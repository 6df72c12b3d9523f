#!/usr/bin/env bash
# The library, browse and home views with 20,000 games against the same views with
# 100 games, and a 10 MB title against none, in Debian's chromium:
#   bench/views.sh [ROUNDS]   (default 3; needs web/node_modules, which scripts/setup installs)
# Prints one "NAME: ratio=R ours=X peer=Y" line per comparison (first paint, DOM nodes, JS heap).
set -euo pipefail
cd "$(dirname "$0")/.."
exec node bench/views.mjs "${1:-3}"
