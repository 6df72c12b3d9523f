#!/usr/bin/env bash
# The demo site's fault switch through curl: each mode set on one endpoint at run
# time, what a client then gets, "normal" and "reset" setting it back, and a
# hanging request let go by the reset.
#   demo_faults_test.sh DEMO_SITE
set -euo pipefail
site_binary=$1
work=$(mktemp -d)
site=
cleanup() {
  [ -z "$site" ] || kill "$site" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=demo_site.sh
. "$(dirname "$0")/demo_site.sh"

start_demo_site "$site_binary"
me="$origin/wp-json/vmq-launcher/v1/me"

switch() { # query -> status of the switch's answer
  curl -s -o /dev/null -w '%{http_code}' -d '' "$origin/demo/fault?$1"
}
# A GET of the profile: "exit=CODE status=STATUS", the body in $work/body.
get_me() {
  local status code=0
  status=$(curl -s -o "$work/body" -w '%{http_code}' --max-time "${1:-5}" -H 'Authorization: Bearer demo-token' "$me") ||
    code=$?
  echo "exit=$code status=$status"
}
expect() { # what, got, want
  [ "$2" = "$3" ] || failed "$1: got '$2', want '$3'"
}

expect "untouched" "$(get_me)" "exit=0 status=200"
for row in "500|exit=0 status=500" "503|exit=0 status=503" "401|exit=0 status=401" \
           "cut|exit=18 status=200" "drop|exit=52 status=000" "malformed|exit=0 status=200"; do
  mode=${row%%|*}
  expect "switch to $mode" "$(switch "endpoint=/me&mode=$mode")" 200
  expect "mode $mode" "$(get_me)" "${row#*|}"
done
python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$work/body" 2>/dev/null &&
  failed "malformed: the body is JSON"

# Only the endpoint named, and only the method named.
expect "other endpoint" "$(curl -s -o /dev/null -w '%{http_code}' -H 'Authorization: Bearer demo-token' \
  "$origin/wp-json/vmq-launcher/v1/calendar")" 200
expect "normal" "$(switch "endpoint=/me&mode=normal")" 200
expect "set back" "$(get_me)" "exit=0 status=200"
expect "POST only" "$(switch "endpoint=/me&mode=500&method=POST")" 200
expect "GET untouched by a POST fault" "$(get_me)" "exit=0 status=200"

# "*" reaches every endpoint under the REST base, the launcher's release document too.
expect "every endpoint" "$(switch "endpoint=*&mode=503")" 200
expect "release document under every endpoint" "$(curl -s -o /dev/null -w '%{http_code}' \
  "$origin/wp-json/vmq-launcher/v1/launcher/latest")" 503
expect "every endpoint set back" "$(switch "endpoint=*&mode=normal")" 200

start=$(date +%s%N)
expect "slow" "$(switch "endpoint=*&mode=slow&ms=1200")" 200
expect "slow answer" "$(get_me)" "exit=0 status=200"
[ $(( ($(date +%s%N) - start) / 1000000 )) -ge 1200 ] || failed "slow: answered within 1.2 s"

expect "hang" "$(switch "endpoint=*&mode=hang")" 200
expect "hanging" "$(get_me 1)" "exit=28 status=000"
get_me 10 >"$work/held" &
held=$!
sleep 0.5
expect "reset" "$(switch reset)" 200
wait "$held"
expect "the held request after the reset" "$(cat "$work/held")" "exit=0 status=200"

expect "unknown mode" "$(switch "endpoint=/me&mode=teapot")" 400
expect "no endpoint" "$(switch "mode=hang")" 400
echo "demo fault switch: all cases passed"
