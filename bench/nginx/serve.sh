#!/usr/bin/env bash
# A real web server for bench_probe --url: nginx from Debian, on 127.0.0.1 only,
# serving one file of BODY_MIB MiB (256 by default) over plain HTTP and over
# TLS 1.3 with a certificate made here and signed by itself.
#
#   bench/nginx/serve.sh start   # installs nginx if needed, starts it, prints the two URLs
#   bench/nginx/serve.sh stop
#
# Everything it writes lives in $NGINX_DIR (/tmp/vorn-nginx by default). Ports:
# PLAIN_PORT (18080) and TLS_PORT (18443).
set -euo pipefail

NGINX_DIR=${NGINX_DIR:-/tmp/vorn-nginx}
PLAIN_PORT=${PLAIN_PORT:-18080}
TLS_PORT=${TLS_PORT:-18443}
BODY_MIB=${BODY_MIB:-256}
CONF="$NGINX_DIR/nginx.conf"

install_nginx() {
    command -v nginx >/dev/null 2>&1 && return 0
    # Debian's package starts its own server on every interface after the
    # install; a policy-rc.d that refuses keeps it from starting at all.
    local policy=/usr/sbin/policy-rc.d made_policy=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' > "$policy"
        chmod 755 "$policy"
        made_policy=1
    fi
    apt-get install -y --no-install-recommends nginx-light || { [ "$made_policy" = 1 ] && rm -f "$policy"; exit 1; }
    [ "$made_policy" = 1 ] && rm -f "$policy"
    return 0
}

write_files() {
    mkdir -p "$NGINX_DIR/www" "$NGINX_DIR/temp"
    chmod 755 "$NGINX_DIR" "$NGINX_DIR/www"
    local body="$NGINX_DIR/www/body.bin"
    if [ ! -f "$body" ] || [ "$(stat -c %s "$body")" != "$((BODY_MIB * 1024 * 1024))" ]; then
        head -c "$((BODY_MIB * 1024 * 1024))" /dev/urandom > "$body"
    fi
    chmod 644 "$body"
    if [ ! -f "$NGINX_DIR/cert.pem" ]; then
        openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 7 \
            -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
            -keyout "$NGINX_DIR/key.pem" -out "$NGINX_DIR/cert.pem" 2>/dev/null
    fi
    cat > "$CONF" <<CONF
worker_processes 1;
pid $NGINX_DIR/nginx.pid;
error_log $NGINX_DIR/error.log;
events { worker_connections 64; }
http {
    access_log off;
    default_type application/octet-stream;
    sendfile on;
    client_body_temp_path $NGINX_DIR/temp/body;
    proxy_temp_path $NGINX_DIR/temp/proxy;
    fastcgi_temp_path $NGINX_DIR/temp/fastcgi;
    server {
        listen 127.0.0.1:$PLAIN_PORT;
        root $NGINX_DIR/www;
    }
    server {
        listen 127.0.0.1:$TLS_PORT ssl;
        ssl_protocols TLSv1.3;
        ssl_certificate $NGINX_DIR/cert.pem;
        ssl_certificate_key $NGINX_DIR/key.pem;
        root $NGINX_DIR/www;
    }
}
CONF
}

case "${1:-}" in
start)
    install_nginx
    write_files
    [ -f "$NGINX_DIR/nginx.pid" ] && nginx -p "$NGINX_DIR" -c "$CONF" -s stop 2>/dev/null || true
    nginx -p "$NGINX_DIR" -c "$CONF"
    echo "http://127.0.0.1:$PLAIN_PORT/body.bin"
    echo "https://127.0.0.1:$TLS_PORT/body.bin"
    ;;
stop)
    nginx -p "$NGINX_DIR" -c "$CONF" -s stop
    ;;
*)
    echo "usage: $0 start|stop" >&2
    exit 2
    ;;
esac
