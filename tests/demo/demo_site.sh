# Sourced by the demo suites: starts the demo site on loopback and reads its origin.
# The caller keeps $work and kills $site when it ends.

failed() {
  echo "FAILED: $*" >&2
  exit 1
}

# start_demo_site SITE_BINARY [ARGS...]: sets $site (its pid) and $origin.
start_demo_site() {
  "$@" >"$work/site.out" &
  site=$!
  for _ in $(seq 100); do
    grep -q "listening on" "$work/site.out" && break
    sleep 0.05
  done
  origin=$(sed -n 's/^demo-site listening on //p' "$work/site.out")
  [ -n "$origin" ] || failed "the demo site did not start"
}
