#!/usr/bin/env bash
# Other FTP servers for a local run of the real-server tests (never in CI):
# proftpd (standalone, close to Debian's own configuration, no chroot),
# pure-ftpd in its default set-up (hides dot files, refuses names that begin
# with a blank, ignores TYPE A) and the inetutils ftpd, a classic Unix server
# that applies the Telnet rules on the control connection (run from socat as
# from inetd). All three log in the normal system account kxftp and serve its
# home; each works in a folder of its own there, on a port of 127.0.0.1.
#
#   tests/support/other-servers.sh install         # once, as root
#   tests/support/other-servers.sh start proftpd   # prints the test variables
#   eval "$(tests/support/other-servers.sh env proftpd)"
#   QT_QPA_PLATFORM=offscreen ctest --test-dir build -L ftp -j3 --output-on-failure
#   tests/support/other-servers.sh stop proftpd
#   tests/support/other-servers.sh run build       # all three, one after another
#
# The servers' packages conflict with the vsftpd the fixtures use (each
# provides "ftp-server"), so they are unpacked into $KX_OTHER_FTPD rather than
# installed; only their libraries are installed.
set -euo pipefail

prefix=${KX_OTHER_FTPD:-/opt/kx-other-ftpd}
pkg=$prefix/pkg
account=kxftp
password=kxpass
servers=(proftpd pure-ftpd inetutils)

die() { echo "other-servers: $*" >&2; exit 1; }

# Listen port and first passive port of each server (below the kernel's
# ephemeral range, so the fixtures' free ports never collide with them).
port_of() {
  case $1 in
    proftpd) echo 21210 ;;
    pure-ftpd) echo 21220 ;;
    inetutils) echo 21230 ;;
    *) die "unknown server $1 (one of: ${servers[*]})" ;;
  esac
}
pasv_of() {
  case $1 in
    proftpd) echo 30100 ;;
    pure-ftpd) echo 30200 ;;
  esac
}

base_of() { echo "/home/$account/$1"; }
run_of() { echo "$prefix/run/$1"; }

install() {
  [ "$(id -u)" = 0 ] || die "install needs root"
  apt-get install -y --no-install-recommends socat libacl1 libcap2 libhiredis0.14 libidn2-0 \
    libmemcached11 libmemcachedutil2 libpcre2-posix3 libsodium23 libwrap0 libpam-modules
  local debs
  debs=$(mktemp -d)
  chown _apt "$debs" 2>/dev/null || true # apt fetches as _apt where it may
  (cd "$debs" && apt-get download proftpd-core pure-ftpd inetutils-ftpd)
  rm -rf "$pkg" && mkdir -p "$pkg"
  for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$pkg"; done
  rm -rf "$debs"
  id "$account" >/dev/null 2>&1 || useradd -m -s /bin/bash "$account"
  echo "$account:$password" | chpasswd
  echo "installed in $pkg; account $account"
}

# Waits until the port takes connections.
wait_port() {
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  return 1
}

write_proftpd_conf() {
  local run=$1 port=$2 pasv=$3
  cat >"$run/proftpd.conf" <<EOF
ServerName "proftpd test server"
ServerType standalone
DefaultServer on
DefaultAddress 127.0.0.1
SocketBindTight on
UseIPv6 off
Port $port
PassivePorts $pasv $((pasv + 99))
User nobody
Group nogroup
Umask 022 022
AllowOverwrite on
AllowStoreRestart on
AllowRetrieveRestart on
ShowSymlinks on
ListOptions "-l"
DenyFilter \*.*/
TimesGMT on
UseReverseDNS off
DelayEngine off
MaxInstances 60
AuthPAM off
AuthOrder mod_auth_unix.c
RequireValidShell on
TimeoutNoTransfer 600
TimeoutStalled 600
TimeoutIdle 1200
PidFile $run/proftpd.pid
ScoreboardFile $run/proftpd.scoreboard
DelayTable none
WtmpLog off
TransferLog $run/xferlog
SystemLog $run/proftpd.log
ModulePath $pkg/usr/lib/proftpd
LoadModule mod_site_misc.c
LoadModule mod_copy.c
LoadModule mod_ifsession.c
EOF
}

start() {
  local name=$1 port pasv run base
  port=$(port_of "$name")
  pasv=$(pasv_of "$name")
  run=$(run_of "$name")
  base=$(base_of "$name")
  [ -x "$pkg/usr/sbin/proftpd" ] || die "run '$0 install' first"
  stop "$name" >/dev/null 2>&1 || true
  mkdir -p "$run" "$base"
  chown "$account:" "$base"
  case $name in
    proftpd)
      write_proftpd_conf "$run" "$port" "$pasv"
      "$pkg/usr/sbin/proftpd" -c "$run/proftpd.conf" -t >/dev/null
      setsid "$pkg/usr/sbin/proftpd" -n -c "$run/proftpd.conf" >"$run/output.log" 2>&1 &
      ;;
    pure-ftpd)
      # Debian's default flags (no anonymous, accounts from uid 1000), with
      # the system's accounts instead of PAM and the puredb.
      setsid "$pkg/usr/sbin/pure-ftpd" -S "127.0.0.1,$port" -p "$pasv:$((pasv + 99))" -l unix -E -u 1000 \
        -O "clf:$run/transfer.log" >"$run/output.log" 2>&1 &
      ;;
    inetutils)
      setsid socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" \
        "EXEC:$pkg/usr/sbin/ftpd -l,nofork" >"$run/output.log" 2>&1 &
      ;;
  esac
  echo $! >"$run/pid"
  wait_port "$port" || die "$name does not listen on $port (see $run/output.log)"
  env_of "$name"
}

stop() {
  local run pid
  run=$(run_of "$1")
  [ -f "$run/pid" ] || return 0
  pid=$(cat "$run/pid")
  # setsid made the server the leader of its own group: end that group only.
  kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
  rm -f "$run/pid"
  echo "stopped $1"
}

env_of() {
  local name=$1
  echo "export KESTRIX_TEST_FTP=ftp://$account:$password@127.0.0.1:$(port_of "$name")$(base_of "$name")"
  echo "export KESTRIX_TEST_FTP_DIR=$(base_of "$name")"
}

# Runs the ftp-labelled tests of a build folder against each server in turn.
run_all() {
  local build=${1:-build} name status=0
  for name in "${servers[@]}"; do
    eval "$(start "$name")"
    echo "=== $name: $KESTRIX_TEST_FTP"
    QT_QPA_PLATFORM=offscreen KESTRIX_TEST_FTP=$KESTRIX_TEST_FTP KESTRIX_TEST_FTP_DIR=$KESTRIX_TEST_FTP_DIR \
      ctest --test-dir "$build" -L ftp -j3 --output-on-failure --timeout 600 || status=1
    stop "$name"
  done
  return $status
}

case ${1:-} in
  install) install ;;
  start) start "${2:?server name}" ;;
  stop) stop "${2:?server name}" ;;
  env) env_of "${2:?server name}" ;;
  run) run_all "${2:-build}" ;;
  *) die "usage: $0 install | start NAME | stop NAME | env NAME | run [BUILD] (NAME: ${servers[*]})" ;;
esac
