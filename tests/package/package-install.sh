#!/usr/bin/env bash
# The Debian package as a user meets it: built with CPack from the build
# folder, checked with lintian, installed with apt-get, its programs run from
# where they were installed, then removed, after which none of its files is
# left in the system's folders. Installing needs root: without it the test is
# skipped (exit 77) and says so.
#
# usage: package-install.sh BUILD_FOLDER
set -euo pipefail
build=$(cd "${1:?usage: package-install.sh BUILD_FOLDER}" && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: installing the package needs root (run the tests as root to include it)"
  exit 77
fi
if dpkg-query -W -f='${Status}' korvel 2>/dev/null | grep -q "install ok installed"; then
  echo "skipped: a korvel package is installed on this system already; this test would remove it"
  exit 77
fi

work=$(mktemp -d)
installed=0
cleanup() {
  if [ "$installed" = 1 ]; then apt-get purge -y -q korvel >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The package, built into a folder of the test's own.
(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/package/korvel_*.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Depends Recommends Installed-Size

# lintian: no errors (its warnings are printed for the reader).
lintian --no-tag-display-limit "$deb" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
if grep -q '^E: ' "$work/lintian.log"; then fail "lintian reports errors"; fi

mapfile -t files < <(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -n 's|^\./|/|p' | grep -v '/$')

# Installed as a user would, with the packages it depends on.
start=$(date +%s%N)
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get install failed"; }
installed=1
for file in "${files[@]}"; do [ -e "$file" ] || [ -L "$file" ] || fail "$file was not installed"; done

desktop-file-validate /usr/share/applications/com.brenlo.korvel.scheduler.desktop ||
  fail "desktop-file-validate"
appstreamcli validate --no-net /usr/share/metainfo/com.brenlo.korvel.scheduler.metainfo.xml ||
  fail "appstreamcli validate"

# Run as a user of the installed system: a home of its own, no display.
home="$work/home"
mkdir -p "$home"
run() {
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" "$@"
}
[ "$(command -v korvel)" = /usr/bin/korvel ] || fail "korvel is not on the PATH"
env_out=$(run korvel env) || fail "korvel env failed"
echo "$env_out" | grep -qx "DataPath=$home/.local/share/korvel/" || fail "korvel env: $env_out"
# The tool in bin works with the programs installed beside the product's.
echo "$env_out" | grep -qx "ProgramPath=/usr/lib/korvel/" || fail "korvel env: $env_out"
version=$(run /usr/bin/KVSdlr --version) || fail "KVSdlr --version failed"
echo "$version" | grep -q "^KVSdlr " || fail "KVSdlr --version: $version"
run /usr/lib/korvel/transform /INSTALL || fail "transform /INSTALL failed"
registered=$(run korvel registry get HKCU 'Software\Brenlo\Korvel\Add-ons' 'XML Transformer') ||
  fail "the add-on is not registered"
[ "$registered" = "$(printf '1\t/usr/lib/korvel/transform')" ] || fail "registered as: $registered"

# KVSdlr from the package until it says it has started: the time since the
# installation began is the figure a user waits.
run dbus-run-session -- /usr/bin/KVSdlr >"$work/kvsdlr.out" 2>&1 &
kvsdlr=$!
for _ in $(seq 1 200); do
  grep -q "KVSdlr started" "$work/kvsdlr.out" && break
  sleep 0.05
done
grep -q "KVSdlr started" "$work/kvsdlr.out" || { cat "$work/kvsdlr.out"; fail "KVSdlr did not start"; }
echo "from apt-get install to a running KVSdlr: $(( ($(date +%s%N) - start) / 1000000 )) ms"
grep "KVSdlr started" "$work/kvsdlr.out"
pkill -TERM -x KVSdlr || true
wait "$kvsdlr" || true
echo "installed size: $(dpkg-query -W -f='${Installed-Size}' korvel) KiB"

# Removed again: nothing of it is left.
apt-get purge -y -q korvel >"$work/apt-remove.log" 2>&1 || { cat "$work/apt-remove.log"; fail "apt-get purge failed"; }
installed=0
for file in "${files[@]}"; do
  if [ -e "$file" ] || [ -L "$file" ]; then fail "$file is left after removal"; fi
done
[ ! -e /usr/lib/korvel ] || fail "/usr/lib/korvel is left after removal"
echo "installed, run and removed: ${#files[@]} files, none left"
