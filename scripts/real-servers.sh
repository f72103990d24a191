# Functions that start nginx and squid on loopback for the tests, sourced by
# scripts/with-test-servers.sh (which ends them with its other servers). Each takes a
# folder of its own for its configuration and logs.
#   start_nginx <folder> <release folder> [directives]: serves the release folder,
#     unchanged, under /im/update/ (the status path answered by a location of its own
#     and logged to <folder>/stat.log), with more http directives when given
#     ("limit_rate 6250k;"); sets NGINX_ADDRESS.
#   start_squid <folder> <user> <password>: a proxy that demands basic credentials
#     (407 until they come); sets SQUID_ADDRESS.

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

wait_for_port() {
  local port=$1 pid=$2
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}

start_nginx() {
  local dir=$1 release=$2 extra=${3:-} port
  port=$(free_port)
  mkdir -p "$dir/tmp"
  local user_line="" rewrites="" level
  [ "$(id -u)" -eq 0 ] && user_line="user root;"
  for level in 1 2 3 4 5 6 7 8; do
    rewrites+='    rewrite "^(/im/update/.*)\\\\(.*)$" $1/$2;'$'\n'
  done
  cat > "$dir/nginx.conf" <<CONF
daemon off;
master_process off;
$user_line
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 256; }
http {
  default_type application/octet-stream;
  access_log $dir/access.log;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  sendfile on;
  $extra
  server {
    listen 127.0.0.1:$port;
    # The product's file names have backslashes, which a Windows server takes for
    # folders: here each is turned into a slash, one per line (eight folder levels).
$rewrites
    location = /im/update/stat {
      access_log $dir/stat.log;
      default_type text/plain;
      return 200 "ok";
    }
    location /im/update/ {
      alias $release/;
    }
  }
}
CONF
  nginx -c "$dir/nginx.conf" -p "$dir" > "$dir/nginx.out" 2>&1 &
  pids+=($!)
  if ! wait_for_port "$port" "${pids[-1]}"; then
    echo "real-servers: nginx did not start:" >&2
    cat "$dir/nginx.out" "$dir/error.log" >&2 2>/dev/null
    return 1
  fi
  NGINX_ADDRESS="127.0.0.1:$port"
}

start_squid() {
  local dir=$1 user=$2 password=$3 port
  port=$(free_port)
  mkdir -p "$dir/logs"
  printf '%s:%s\n' "$user" "$(openssl passwd -apr1 "$password")" > "$dir/passwd"
  local user_line=""
  if [ "$(id -u)" -eq 0 ]; then
    # Squid will not work as root: its own user must reach the folder.
    user_line="cache_effective_user proxy"
    chmod 755 "$dir" && chmod 644 "$dir/passwd" && chown proxy "$dir/logs"
    local up=$dir
    while up=$(dirname "$up") && [ "$up" != / ]; do chmod o+x "$up" 2>/dev/null || true; done
  fi
  cat > "$dir/squid.conf" <<CONF
http_port 127.0.0.1:$port
$user_line
pid_filename $dir/logs/squid.pid
cache_log $dir/logs/cache.log
access_log stdio:$dir/logs/access.log
cache deny all
# The whole target in the log: the tests find their requests by their queries.
strip_query_terms off
cache_mem 8 MB
shutdown_lifetime 1 seconds
coredump_dir $dir/logs
auth_param basic program /usr/lib/squid/basic_ncsa_auth $dir/passwd
auth_param basic realm zentu-test
acl authenticated proxy_auth REQUIRED
http_access allow localhost authenticated
http_access deny all
CONF
  squid -N -f "$dir/squid.conf" > "$dir/squid.out" 2>&1 &
  pids+=($!)
  if ! wait_for_port "$port" "${pids[-1]}"; then
    echo "real-servers: squid did not start:" >&2
    cat "$dir/squid.out" "$dir/logs/cache.log" >&2 2>/dev/null
    return 1
  fi
  SQUID_ADDRESS="127.0.0.1:$port"
}
