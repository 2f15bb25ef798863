#!/bin/sh
# Throughput of the demo backend next to nginx on loopback:
#   - requests per second for a small JSON answer (the app API's public manifest; nginx serves the
#     same bytes as a static file), measured with wrk;
#   - MB/s for a large static file over HTTPS (the content CDN role; nginx serves the same file
#     with the same certificate), measured with curl, best of three.
# Prints the figures and the ratios. Nothing here asserts a time.
#   bench/demo-server/run.sh            (from the repository root or anywhere)
# Settings: BENCH_FILE_MB (default 512), BENCH_SECONDS (default 5), BENCH_CONNECTIONS (default 32).
set -eu

root=$(cd "$(dirname "$0")/../.." && pwd)
file_mb=${BENCH_FILE_MB:-512}
seconds=${BENCH_SECONDS:-5}
connections=${BENCH_CONNECTIONS:-32}
build="$root/build/server-only"
server="$build/nivra-demo-server"

if [ ! -x "$server" ]; then
  echo "building the demo server..."
  cmake -S "$root/server" -B "$build" >/dev/null
  cmake --build "$build" -j2 --target nivra-demo-server >/dev/null
fi

install_if_missing() {  # command package
  if ! command -v "$1" >/dev/null 2>&1 && [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1; then
    echo "installing $2..."
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "$2" >/dev/null 2>&1 || true
  fi
}
install_if_missing wrk wrk
install_if_missing nginx nginx-light
nginx_bin=$(command -v nginx || true)
[ -z "$nginx_bin" ] && [ -x /usr/sbin/nginx ] && nginx_bin=/usr/sbin/nginx

work=$(mktemp -d "${TMPDIR:-/tmp}/nivra-demo-bench.XXXXXX")
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$root/server/make-cert.sh" "$work/certs" >/dev/null
mkdir -p "$work/content/cdn/bench"
echo "writing a ${file_mb} MiB test file..."
head -c "$((file_mb * 1024 * 1024))" /dev/urandom > "$work/content/cdn/bench/large.bin"
chmod -R a+rX "$work"
cat > "$work/profile.json" <<JSON
{"origins": {"appApi": "http://127.0.0.1:0", "contentCdn": "https://127.0.0.1:0"}}
JSON

"$server" --profile "$work/profile.json" --content "$work/content" --cert "$work/certs/demo-cert.pem" \
  --key "$work/certs/demo-key.pem" --sites "$root/server/sites" --accounts "$root/server/data/demo-accounts.json" \
  --admin-port 0 > "$work/server.out" 2> "$work/server.log" &
server_pid=$!
for _ in $(seq 1 100); do grep -q '^\[ready\]' "$work/server.out" 2>/dev/null && break; sleep 0.1; done
ready=$(grep '^\[ready\]' "$work/server.out") || { echo "demo server did not start:"; cat "$work/server.log"; exit 1; }
api=$(echo "$ready" | sed -n 's/.*appApi=\([^ ]*\).*/\1/p')
cdn=$(echo "$ready" | sed -n 's/.*contentCdn=\([^ ]*\).*/\1/p')
json_path="/app/v1/nivra/content/manifest?scope=public"
curl -sf "$api$json_path" > "$work/content/cdn/bench/manifest.json"
json_bytes=$(wc -c < "$work/content/cdn/bench/manifest.json")

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'; }

if [ -n "$nginx_bin" ]; then
  nginx_http=$(free_port)
  nginx_https=$(free_port)
  mkdir -p "$work/nginx/logs"
  cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/logs/error.log;
events { worker_connections 1024; }
http {
  access_log $work/nginx/logs/access.log;
  sendfile on;
  keepalive_requests 1000;
  types { application/json json; application/octet-stream bin; }
  server {
    listen 127.0.0.1:$nginx_http;
    root $work/content/cdn;
  }
  server {
    listen 127.0.0.1:$nginx_https ssl;
    ssl_certificate $work/certs/demo-cert.pem;
    ssl_certificate_key $work/certs/demo-key.pem;
    root $work/content/cdn;
  }
}
CONF
  "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  sleep 0.5
  curl -sf "http://127.0.0.1:$nginx_http/bench/manifest.json" >/dev/null || { echo "nginx did not start"; nginx_pid_fail=1; }
fi

rps() {  # url -> requests per second
  if command -v wrk >/dev/null 2>&1; then
    wrk -t2 -c"$connections" -d"${seconds}s" "$1" 2>/dev/null | awk '/Requests\/sec/ {printf "%.0f", $2}'
  else
    echo "n/a"
  fi
}

mbps() {  # url -> best MB/s of three single downloads
  best=0
  for _ in 1 2 3; do
    speed=$(curl -s --cacert "$work/certs/demo-cert.pem" -o /dev/null -w '%{speed_download}' "$1")
    best=$(awk -v a="$best" -v b="$speed" 'BEGIN { print (b > a) ? b : a }')
  done
  awk -v b="$best" 'BEGIN { printf "%.0f", b / 1000000 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b + 0 > 0 && a + 0 > 0) printf "%.2f", a / b; else print "n/a" }'; }

echo
echo "loopback, $(nproc) cores; demo server logs every request to a file, nginx writes an access log"
echo
echo "small JSON answer (${json_bytes} bytes; wrk, 2 threads, ${connections} connections, ${seconds} s)"
demo_rps=$(rps "$api$json_path")
echo "  demo server, app API manifest (http)      ${demo_rps} req/s"
demo_rps_tls=$(rps "$cdn/bench/manifest.json")
echo "  demo server, content CDN file (https)     ${demo_rps_tls} req/s"
if [ -n "$nginx_pid" ] && [ -z "${nginx_pid_fail:-}" ]; then
  nginx_rps=$(rps "http://127.0.0.1:$nginx_http/bench/manifest.json")
  nginx_rps_tls=$(rps "https://127.0.0.1:$nginx_https/bench/manifest.json")
  echo "  nginx, same bytes as a file (http)        ${nginx_rps} req/s"
  echo "  nginx, same bytes as a file (https)       ${nginx_rps_tls} req/s"
  echo "  ratio demo/nginx: http $(ratio "$demo_rps" "$nginx_rps"), https $(ratio "$demo_rps_tls" "$nginx_rps_tls")"
else
  echo "  nginx: not installable here; no comparison"
fi
echo
echo "large static file over HTTPS (${file_mb} MiB; curl, one connection, best of 3)"
demo_mb=$(mbps "$cdn/bench/large.bin")
echo "  demo server, content CDN                  ${demo_mb} MB/s"
if [ -n "$nginx_pid" ] && [ -z "${nginx_pid_fail:-}" ]; then
  nginx_mb=$(mbps "https://127.0.0.1:$nginx_https/bench/large.bin")
  echo "  nginx                                     ${nginx_mb} MB/s"
  echo "  ratio demo/nginx                          $(ratio "$demo_mb" "$nginx_mb")"
fi
