#!/usr/bin/env bash
# Runs scripts/install-deps against stub package tools in a throwaway root: an enabled, running
# service stays so, the machine's own policy-rc.d comes back, the source builds leave /etc/apt
# as it was, and a tarball that cannot be had stops the set-up with a sentence that says where
# to put it.
set -euo pipefail
source_dir=$(cd "${1:?usage: $0 <source folder>}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # check <description> <command...>
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

tarballs=("$source_dir"/.deps/src/libssh2/libssh2_1.11.1.orig.tar.gz "$source_dir"/.deps/src/libvterm/libvterm_0.3.3.orig.tar.gz)
for t in "${tarballs[@]}"; do
  [ -f "$t" ] || { echo "skipped: $t is missing (run scripts/install-deps first)"; exit 77; }
done

stubs="$work/bin" sysroot="$work/root" log="$work/calls.log" state="$work/ssh.state"
mkdir -p "$stubs" "$sysroot/usr/sbin" "$sysroot/etc/apt/sources.list.d"
# The machine's own policy (allows everything) and its own OpenSSH server, enabled and running.
printf '#!/bin/sh\nexit 0\n' >"$sysroot/usr/sbin/policy-rc.d"
chmod 755 "$sysroot/usr/sbin/policy-rc.d"
cp "$sysroot/usr/sbin/policy-rc.d" "$work/policy.before"
echo "enabled active" >"$state"
echo "Types: deb" >"$sysroot/etc/apt/sources.list.d/debian.sources"
echo "Types: deb-src" >"$sysroot/etc/apt/sources.list.d/corvelssh-trixie-src.sources"

cat >"$stubs/systemctl" <<STUB
#!/bin/sh
echo "systemctl \$*" >>"$log"
case "\$1" in
  stop) sed -i 's/active/inactive/' "$state" ;;
  disable) sed -i 's/^enabled/disabled/' "$state" ;;
  restart|start) sed -i 's/inactive/active/' "$state" ;;
esac
STUB
# Reports openssh-server missing, everything else installed.
cat >"$stubs/dpkg-query" <<STUB
#!/bin/sh
for last; do :; done
[ "\$last" = openssh-server ] || printf 'install ok installed'
STUB
# An install runs the package's maintainer script, which restarts its daemon through
# invoke-rc.d: policy-rc.d answering 101 forbids it.
cat >"$stubs/apt-get" <<STUB
#!/bin/sh
echo "apt-get \$*" >>"$log"
case "\$1" in
  update) exit 0 ;;
  install)
    "$sysroot/usr/sbin/policy-rc.d" ssh restart
    rc=\$?
    echo "policy-rc.d answered \$rc" >>"$log"
    [ \$rc -eq 101 ] || systemctl restart ssh
    exit 0 ;;
  *) exit 1 ;;
esac
STUB
printf '#!/bin/sh\necho "curl $*" >>"%s"\nexit 22\n' "$log" >"$stubs/curl"
chmod 755 "$stubs"/*

apt_listing() { find "$1" -printf '%P %s %T@\n' | sort; }
apt_listing /etc/apt >"$work/etc-apt.before"

deps="$work/deps"
mkdir -p "$deps/src/libssh2" "$deps/src/libvterm"
cp "${tarballs[0]}" "$deps/src/libssh2/"
cp "${tarballs[1]}" "$deps/src/libvterm/"
run() { PATH="$stubs:$PATH" CVL_SYSROOT="$sysroot" CVL_DEPS_DIR="$1" CVL_DEPS_JOBS=4 "$source_dir/scripts/install-deps" "${@:2}"; }

status=0
run "$deps" --tests >"$work/run.log" 2>&1 || status=$?
check "the set-up with both source builds succeeds" test $status -eq 0 || cat "$work/run.log"
check "the daemon start during the install was refused" grep -q "policy-rc.d answered 101" "$log"
check "the service stays enabled and running" grep -qx "enabled active" "$state"
check "no service was stopped, disabled or restarted" sh -c "! grep -q '^systemctl' '$log'"
check "the machine's policy-rc.d is back as it was" cmp -s "$work/policy.before" "$sysroot/usr/sbin/policy-rc.d"
check "no saved policy is left behind" sh -c "! ls '$sysroot/usr/sbin' | grep -q saved"
check "nothing was asked of the archive's source index" sh -c "! grep -q 'apt-get source' '$log'"
check "the source entry of an earlier set-up is gone" test ! -e "$sysroot/etc/apt/sources.list.d/corvelssh-trixie-src.sources"
check "the root's other sources stay" test -e "$sysroot/etc/apt/sources.list.d/debian.sources"
apt_listing /etc/apt >"$work/etc-apt.after"
check "the source builds left /etc/apt as it was" cmp -s "$work/etc-apt.before" "$work/etc-apt.after"
check "both libraries are built" test -f "$deps/prefix/lib/libssh2.a" -a -f "$deps/prefix/lib/libvterm.a"
check "both licence notices are installed" \
  test -f "$deps/prefix/share/doc/libssh2/COPYING" -a -f "$deps/prefix/share/doc/libvterm/LICENSE"

# A tarball the archive no longer has, or one that is not the pinned file, stops the set-up.
for curl_kind in missing altered; do
  what="a tarball that is $curl_kind"
  empty="$work/deps-$curl_kind"
  mkdir -p "$empty"
  if [ $curl_kind = altered ]; then
    printf '#!/bin/sh\nwhile [ "$1" != -o ]; do shift; done\necho altered >"$2"\n' >"$stubs/curl"
  fi
  status=0
  run "$empty" >"$work/$curl_kind.out" 2>"$work/$curl_kind.err" || status=$?
  check "$what stops the set-up" test $status -ne 0
  check "$what is named with the folder to put it in" \
    grep -q "libssh2_1.11.1.orig.tar.gz .*put it in $empty/src/libssh2/" "$work/$curl_kind.err"
  check "$what leaves no partial file" test ! -e "$empty/src/libssh2/libssh2_1.11.1.orig.tar.gz.part"
done

[ $failures -eq 0 ]
