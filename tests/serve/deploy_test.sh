#!/usr/bin/env bash
# The files of deploy/ as their tools read them: the nginx site with
# `nginx -t` (wrapped in a configuration of its own, with a certificate
# made for the test), the systemd unit with `systemd-analyze verify`
# (these machines run no systemd; the unit's zem-serve is the one built).
# Either check is skipped, saying so, when its tool is missing; status 77
# when both are.
#   deploy_test.sh TOP ZEM_SERVE WORKDIR
set -euo pipefail
top=$1 serve=$2 work=$3
rm -rf "$work" && mkdir -p "$work/tmp"
ran=0

nginx=$(command -v nginx || echo /usr/sbin/nginx)
if [ -x "$nginx" ] && command -v openssl >/dev/null; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=zem.example.org \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
  sed -e "s|/etc/ssl/certs/ssl-cert-snakeoil.pem|$work/cert.pem|" \
      -e "s|/etc/ssl/private/ssl-cert-snakeoil.key|$work/key.pem|" \
      -e "s|/var/log/nginx/|$work/|" "$top/deploy/nginx/zem-serve.conf" >"$work/site.conf"
  cat >"$work/nginx.conf" <<CONF
pid $work/nginx.pid;
error_log $work/error.log;
events {}
http {
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  access_log off;
  include $work/site.conf;
}
CONF
  if ! out=$("$nginx" -t -q -p "$work" -c "$work/nginx.conf" 2>&1) || [ -n "$out" ]; then
    echo "deploy/nginx/zem-serve.conf: nginx -t says:" >&2
    echo "$out" >&2
    exit 1
  fi
  echo "deploy/nginx/zem-serve.conf: nginx -t: fine"
  ran=1
else
  echo "nginx or openssl not installed: the nginx site is not checked"
fi

if command -v systemd-analyze >/dev/null; then
  mkdir -p "$work/units"
  sed "s|/usr/bin/zem-serve|$serve|" "$top/deploy/systemd/zem-serve@.service" \
    >"$work/units/zem-serve@.service"
  ln -s zem-serve@.service "$work/units/zem-serve@8441.service"
  # Unknown settings are only warned of: any word of it fails the check.
  if ! out=$(cd "$work/units" && systemd-analyze verify --man=no ./zem-serve@8441.service 2>&1) ||
     [ -n "$out" ]; then
    echo "deploy/systemd/zem-serve@.service: systemd-analyze verify says:" >&2
    echo "$out" >&2
    exit 1
  fi
  echo "deploy/systemd/zem-serve@.service: systemd-analyze verify: fine"
  ran=1
else
  echo "systemd-analyze not installed: the systemd unit is not checked"
fi
[ $ran -eq 1 ] || exit 77
