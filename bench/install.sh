#!/usr/bin/env bash
# Installs over loopback HTTP against curl and openssl, with Debian's nginx serving
# the same bytes to both, in one run:
#   bench/install.sh [BUILD_DIR [ROW...]]   (default: build, every row; built with
#   -DVMQ_BUILD_BENCH=ON if needed; ROW names a row, or the start of its name)
# - install-bundle: a fresh install of ~1 GB from one bundle vs `curl -o` of the same bytes
#   followed by a flush of the written file (`sync FILE`), as the install flushes its files;
# - install-bundle-loaded: the same while `stress-ng --cpu 4` runs beside both sides;
# - update-48x20MB: an update downloading 48 files of 20 MB vs
#   `curl --parallel --parallel-max 24` of the same files followed by a flush of them and
#   `openssl dgst`;
# - update-48x20MB-20ms: the same with 20 ms added to every request by a relay;
# - update-48x20MB-old, update-48x20MB-old-20ms: both again with the old version's
#   48 files in place (in both folders), as a real update has them;
# - update-10000x1KiB-old: a per-file update of 10,000 files of 1 KiB with the old
#   version in place against the same curl and openssl peer; its figure of note is
#   written/delivered, the bytes our run wrote over those of the files it delivered.
# - bundle-10000x1KiB, bundle-100000x1KiB: a fresh install of that many files of 1 KiB
#   from one bundle vs `curl | bsdtar -xf -` of the same files as a tar, then a flush
#   of the file system (`sync -f`) and `sha256sum -c` of every file;
# - resume-20000: an install of 20,000 files of 4 KiB cut short after 10,000 (the files
#   it left in place, no markers), resumed, vs the uninterrupted install of a game of
#   the 10,000 files it still needs, from one bundle each; the bundles are made per
#   request by `pipeline_bench bundles`, behind nginx, as a site makes them;
# - each of these three also with -20ms: 20 ms added to every request by a relay;
# - deep-1000-vs-250: the install of a zip whose one member is 1,000 folders deep
#   against ours of one 250 deep: walks that cost linear in depth give about 4.
# Makes its files in a temporary folder and removes them, and stops nginx, at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
rows=("$@")
# Whether the row named $1 was asked for.
wanted() {
  [ ${#rows[@]} -eq 0 ] && return 0
  local r
  for r in "${rows[@]}"; do [[ $1 == "$r"* ]] && return 0; done
  return 1
}
if [ ! -x "$build/bench/pipeline_bench" ]; then
  cmake -S . -B "$build" -G Ninja -DVMQ_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target pipeline_bench >/dev/null
fi
bench=$(realpath "$build/bench/pipeline_bench")

work=$(mktemp -d "${TMPDIR:-/tmp}/vmq-install-bench.XXXXXX")
# nginx's workers may run as another user (as they do when started by root).
chmod 755 "$work"
nginx_pid=
relay_pid=
load_pid=
helper_pids=()
cleanup() {
  [ -n "$load_pid" ] && kill "$load_pid" 2>/dev/null || true
  [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
  for pid in "${helper_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$nginx_pid" ] && kill -QUIT "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

python3 bench/make_install_site.py "$work"
port=$(free_port)
many_port=$(free_port)
sed -i "s|ORIGIN|http://127.0.0.1:$many_port|g" "$work/many-sign.json"
small10_port=$(free_port)
small100_port=$(free_port)
resume_port=$(free_port)
bundles_port=$(free_port)
"$bench" bundles "$bundles_port" "$work/www" &
helper_pids+=($!)
mkdir -p "$work/nginx/tmp" "$work/nginx/logs"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 4;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $work/nginx/tmp/body;
  proxy_temp_path $work/nginx/tmp/proxy;
  fastcgi_temp_path $work/nginx/tmp/fastcgi;
  uwsgi_temp_path $work/nginx/tmp/uwsgi;
  scgi_temp_path $work/nginx/tmp/scgi;
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    location = /wp-json/vmq-launcher/v1/manifest {
      default_type application/json;
      try_files /manifests/\$arg_game.json =404;
    }
    # A static file answers GET only; the bundle is asked for with a POST.
    location = /wp-json/vmq-launcher/v1/bundle { error_page 405 =200 \$uri; }
    include $work/sign.conf;
  }
  server {
    listen 127.0.0.1:$many_port;
    root $work/www;
    location = /wp-json/vmq-launcher/v1/manifest {
      default_type application/json;
      try_files /manifests/\$arg_game.json =404;
    }
    # A static file answers GET only; the signing request is a POST.
    location = /wp-json/vmq-launcher/v1/sign {
      default_type application/json;
      alias $work/many-sign.json;
      error_page 405 =200 \$uri;
    }
  }
  server {
    listen 127.0.0.1:$small10_port;
    root $work/www;
    location = /wp-json/vmq-launcher/v1/manifest {
      default_type application/json;
      try_files /manifests/small-10000.json =404;
    }
    location = /wp-json/vmq-launcher/v1/bundle {
      alias $work/small-10000/bundle.bin;
      error_page 405 =200 \$uri;
    }
  }
  server {
    listen 127.0.0.1:$small100_port;
    root $work/www;
    location = /wp-json/vmq-launcher/v1/manifest {
      default_type application/json;
      try_files /manifests/small-100000.json =404;
    }
    location = /wp-json/vmq-launcher/v1/bundle {
      alias $work/small-100000/bundle.bin;
      error_page 405 =200 \$uri;
    }
  }
  server {
    listen 127.0.0.1:$resume_port;
    root $work/www;
    location = /wp-json/vmq-launcher/v1/manifest {
      default_type application/json;
      try_files /manifests/\$arg_game.json =404;
    }
    location = /wp-json/vmq-launcher/v1/bundle {
      proxy_pass http://127.0.0.1:$bundles_port;
      proxy_buffering off;
    }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
origin="http://127.0.0.1:$port"
ready() {
  for _ in $(seq 50); do curl -sf -o /dev/null "$1" && return 0; sleep 0.1; done
  echo "no answer from $1" >&2
  return 1
}
ready "$origin/manifests/bundle-game.json"

mkdir -p "$work/bundle"
# What else runs on the machine shows in the ratios: print it beside them.
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
wanted install-bundle && "$bench" run install-bundle "$origin" bundle-game "$work/bundle" -- sh -c "curl -sf -o bundle.bin '$origin/bundle.bin' && sync bundle.bin"
if wanted install-bundle-loaded; then
  stress-ng --cpu 4 --quiet &
  load_pid=$!
  sleep 2
  "$bench" run install-bundle-loaded "$origin" bundle-game "$work/bundle" -- sh -c "curl -sf -o bundle.bin '$origin/bundle.bin' && sync bundle.bin"
  kill "$load_pid"
  wait "$load_pid" 2>/dev/null || true
  load_pid=
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
fi
rm -f "$work/www/bundle.bin" "$work/www/wp-json/vmq-launcher/v1/bundle"

# The peer's command for the row in folder $4: curl of the files of game $3 (listed
# in $5) from $2 into the folder the old version's files are in (its list of
# addresses made beforehand, as ours comes from the manifest), then a flush and a
# hash of each.
update_row() {
  wanted "$1" || return 0
  local cfg=$4/peer.cfg
  sed "s|.*|url = \"$2/files/$3/pc/&\"\noutput = \"&\"|" "$5" >"$cfg"
  "$bench" run "$1" "$2" "$3" "$4" -- sh -c "curl -sf --no-progress-meter --create-dirs --parallel \
    --parallel-max 24 -K '$cfg' && xargs -a '$5' sync && xargs -a '$5' openssl dgst -sha256 >/dev/null"
}
peer_files=$work/update/peer-files.txt
update_row update-48x20MB "$origin" update-game "$work/update" "$peer_files"
update_row update-48x20MB-old "$origin" update-game "$work/update-old" "$peer_files"
python3 -c 'import json, sys; print("\n".join(e["path"] for e in json.load(open(sys.argv[1]))["files"]))' \
  "$work/www/manifests/many-game.json" >"$work/many/peer-files.txt"
update_row update-10000x1KiB-old "http://127.0.0.1:$many_port" many-game "$work/many" "$work/many/peer-files.txt"

relay_port=$(free_port)
"$bench" proxy "$relay_port" "$port" 20 &
relay_pid=$!
relayed="http://127.0.0.1:$relay_port"
ready "$relayed/manifests/update-game.json"
update_row update-48x20MB-20ms "$relayed" update-game "$work/update" "$peer_files"
update_row update-48x20MB-old-20ms "$relayed" update-game "$work/update-old" "$peer_files"

# The bundle rows at server $2 (ports), each also behind a relay adding 20 ms per request.
small_row() {
  local name=$1 port=$2 count=$3 origin=http://127.0.0.1:$2
  wanted "$name" || return 0
  ready "$origin/small-$count.tar"
  "$bench" run "$name" "$origin" "small-$count" "$work/small-$count" -- sh -c \
    "curl -sf '$origin/small-$count.tar' | bsdtar -xf - && sync -f . && sha256sum -c --quiet '$work/small-$count/sums.txt'"
}
resume_row() {
  local name=$1 origin=http://127.0.0.1:$2
  wanted "$name" || return 0
  ready "$origin/manifests/resume-rest.json"
  "$bench" run "$name" "$origin" resume-game "$work/resume" -- "$bench" install "$origin" resume-rest "$work/resume/peer"
}
# A relay to port $1 adding 20 ms per request; its port in $relayed_port.
relay() {
  relayed_port=$(free_port)
  "$bench" proxy "$relayed_port" "$1" 20 &
  helper_pids+=($!)
}
if wanted deep-1000-vs-250; then
  mkdir -p "$work/deep"
  "$bench" run deep-1000-vs-250 "$origin" deep-1000 "$work/deep" -- "$bench" install "$origin" deep-250 "$work/deep/peer"
fi
small_row bundle-10000x1KiB "$small10_port" 10000
small_row bundle-100000x1KiB "$small100_port" 100000
resume_row resume-20000 "$resume_port"
if wanted bundle-10000x1KiB-20ms; then relay "$small10_port" && small_row bundle-10000x1KiB-20ms "$relayed_port" 10000; fi
if wanted bundle-100000x1KiB-20ms; then relay "$small100_port" && small_row bundle-100000x1KiB-20ms "$relayed_port" 100000; fi
if wanted resume-20000-20ms; then relay "$resume_port" && resume_row resume-20000-20ms "$relayed_port"; fi
