#!/usr/bin/env bash
# The demo catalogue through the launcher's own commands (vmq-run), against the
# demo site serving freshly generated demo games: a fresh install of 1.0 from the
# bundle stream, the update to 1.1 by zstd patches once the site publishes it, a
# sprite read from the installed images.rpa, the zip and single-file games, and a
# launch that runs the demo program to its end.
#   demo_games_test.sh VMQ_RUN DEMO_SITE DEMO_GAME   (needs a display for the game)
# KEEP=1 leaves the work folder (games, installs, events) for a look afterwards.
set -euo pipefail
runner=$1 site_binary=$2 game_binary=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
site=
cleanup() {
  [ -z "$site" ] || kill "$site" 2>/dev/null || true
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=demo_site.sh
. "$(dirname "$0")/demo_site.sh"

expect_eq() { # what, got, want
  [ "$2" = "$3" ] || failed "$1: got '$2', want '$3'"
}

/usr/bin/python3 "$source_dir/tools/demo-site/make_demo_games.py" "$work/games" --game-binary "$game_binary"
games=$work/games

start_demo_site "$site_binary" --games "$games" --oldest

# One command; its answer on standard output, its events appended to $work/events.
vmq() {
  "$runner" --data-dir "$work/data" --site "$origin" --token demo-token "$@" 2>>"$work/events"
}
install() { # slug folder
  vmq install_game "{\"slug\":\"$1\",\"platform\":\"pc\",\"installDir\":\"$2\"}"
}
# The files of an install folder against a generated version, markers aside.
same_tree() { # install version-folder
  diff -r --exclude='.vmq-*.json' "$1" "$2" >/dev/null ||
    failed "$1 differs from $2"
}

moon=$work/installs/moonlit-letters
expect_eq "fresh install" "$(install moonlit-letters "$moon")" '"1.0"'
same_tree "$moon" "$games/moonlit-letters/1.0"
[ -x "$moon/MoonlitLetters.sh" ] && [ -x "$moon/lib/py3-linux-x86_64/MoonlitLetters" ] ||
  failed "the launch script and the program are not executable"
expect_eq "launch targets" "$(vmq launch_targets '{"slug":"moonlit-letters","platform":"pc"}')" \
  '[{"exe":"MoonlitLetters.sh","arch":"x64","label":"64-bit"}]'

expect_eq "unknown version" "$(curl -s -o /dev/null -w "%{http_code}" -d "" \
  "$origin/demo/publish?slug=moonlit-letters&version=9.9")" 404
curl -sf -d "" "$origin/demo/publish?slug=moonlit-letters&version=1.1" >/dev/null
library=$(vmq get_library '{"platform":"pc"}')
grep -q '"slug":"moonlit-letters"' <<<"$library" || failed "the library lost the game"
grep -q '"version":"1.1"' <<<"$library" || failed "the library does not list 1.1: $library"
grep -q '"versionsNewestFirst":\["1.1","1.0"\]' <<<"$library" || failed "versions newest first: $library"

: >"$work/events"
expect_eq "update" "$(install moonlit-letters "$moon")" '"1.1"'
same_tree "$moon" "$games/moonlit-letters/1.1"
grep -q '"phase":"applying"' "$work/events" || failed "the update applied no patch"
expect_eq "verify" "$(vmq verify_game '{"slug":"moonlit-letters","platform":"pc"}')" '{"missing":0,"mismatched":0}'

sprite=$("$runner" --data-dir "$work/data" --out "$work/body.png" \
  --sprite "sprite://localhost/moonlit-letters%2Fimages%2Fsprites%2Fmira%2Faccessory.png" | head -1)
expect_eq "sprite from images.rpa" "$sprite" 200
cmp -s "$work/body.png" <(/usr/bin/python3 -c '
import sys
sys.path.insert(0, sys.argv[1])
from make_demo_games import GAMES
sys.stdout.buffer.write(GAMES[0]["sprites"]()["mira/accessory.png"])' "$source_dir/tools/demo-site") ||
  failed "the sprite differs from the generated one"
manifest=$(vmq sprite_published_get '{"slug":"moonlit-letters","platform":"pc"}')
grep -q 'manifestVersion' <<<"$manifest" || failed "no published sprite manifest: $manifest"

comets=$work/installs/paper-comets
expect_eq "zip install" "$(install paper-comets "$comets")" '"0.7.1"'
[ -x "$comets/PaperComets.sh" ] || failed "the zip game's launch script is not executable"
expect_eq "version read from scripts.rpa" \
  "$(vmq locate_existing "{\"slug\":\"paper-comets\",\"platform\":\"pc\",\"folder\":\"$comets\"}" |
    sed -n 's/.*"version":"\([^"]*\)".*/\1/p')" 0.7.1

sketches=$work/installs/lantern-sketches
expect_eq "single-file install" "$(install lantern-sketches "$sketches")" '"1.0"'
same_tree "$sketches" "$games/lantern-sketches/1.0"

: >"$work/events"
VMQ_DEMO_GAME_SECONDS=1 vmq launch_game '{"slug":"moonlit-letters","platform":"pc"}' >/dev/null
grep -q '"event":"game-exited"' "$work/events" || failed "no game-exited event"
grep -q 'demo-game: Moonlit Letters 1.1 started' "$work/events" || failed "the demo program did not start"
grep -q 'demo-game: Moonlit Letters closed' "$work/events" ||
  failed "the demo program's window did not close by itself: $(cat "$work/events")"
echo "demo games: installed, updated by patches and launched"
