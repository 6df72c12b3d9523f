#!/usr/bin/env bash
# Runs the launcher on a display without a screen (scripts/demo starts it under
# xvfb-run inside tests/with_keyring.sh), logs it in through the demo site's
# pairing and saves screenshots of its main views, reached by clicking where the
# sidebar and the library put them in a 1600x1000 window.
#   take_screenshots.sh LAUNCHER RUNNER ORIGIN DEMO_HOME SHOTS_DIR
set -euo pipefail
launcher=$1 runner=$2 origin=$3 home=$4 shots=$5
# The demo's own data folder (with its installed game), not the keyring's home.
export XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_CACHE_HOME="$home/cache"
# Seconds for the window to start, and for a view to settle after a click.
start=${VMQ_DEMO_WAIT:-10}
settle=${VMQ_DEMO_SETTLE:-4}

# Pairing as the pages do it; the demo site approves the code at its first poll.
code=$("$runner" --site "$origin" pair_begin 2>/dev/null | sed -n 's/^\["\([^"]*\)".*/\1/p')
[ "$("$runner" --site "$origin" pair_check "{\"code\":\"$code\"}" 2>/dev/null)" = true ] || {
  echo "take_screenshots.sh: pairing with the demo site failed" >&2
  exit 1
}

"$launcher" &
app=$!
trap 'kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true' EXIT
window=$(timeout 60 xdotool search --sync --onlyvisible --class velmora | head -1)
[ -n "$window" ] || {
  echo "take_screenshots.sh: the launcher's window did not appear" >&2
  exit 1
}
xdotool windowmove "$window" 0 0 windowsize "$window" 1600 1000
sleep "$start"

shot() {
  import -window root "$shots/$1.png"
}
click() { # x y
  xdotool mousemove "$1" "$2" click 1
  sleep "$settle"
}

# The sidebar's items, by their centre in the window.
nav_x=80
library_y=182
browse_y=228
sprites_y=322
updates_y=400

# The launcher offers the demo release at start.
shot 1-update-offer
xdotool key Escape
sleep 1
shot 2-home
click "$nav_x" "$browse_y"
shot 3-browse-all
click "$nav_x" "$library_y"
# The installed game's card, then its page.
click 430 400
shot 4-game-detail
click "$nav_x" "$sprites_y"
shot 5-sprites
# The second of the cast: a Live2D model.
click 290 166
shot 6-sprites-live2d
click "$nav_x" "$updates_y"
shot 7-updates
# Playing: the game's own window over the launcher, until it closes by itself.
click "$nav_x" "$library_y"
click 430 400
xdotool mousemove 302 250 click 1
sleep 2
shot 8-game-running
