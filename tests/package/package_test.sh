#!/usr/bin/env bash
# package_test.sh TEST_SERVICE: builds the Debian package of the checkout this script lies in,
# lints it (lintian, appstreamcli) and checks its contents, then installs it in a throw-away
# root, uses it there and purges it (throwaway_root.sh). TEST_SERVICE is the built
# dovra-test-service. Everything it writes stays in build-deb/ of the checkout; the machine
# itself is never changed. Needs root (a private mount namespace).
#
# The package is built for the test service on http://localhost:PORT (DOVRA_PACKAGE_TEST_PORT,
# default 47650, inside a network namespace of the test's own) with a throw-away update key,
# so that the updater would ask the service if it ever did.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
service="$(realpath -- "${1:?usage: package_test.sh TEST_SERVICE}")"
port="${DOVRA_PACKAGE_TEST_PORT:-47650}"
out="$source_dir/build-deb"

passed=0
failed=0
check() {
  local what="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $what" >&2
  fi
}
die() { echo "package test: $*" >&2; echo "$passed passed, $((failed + 1)) failed"; exit 1; }

[ "$(id -u)" -eq 0 ] || die "needs root for its private mount namespace"
for tool in dpkg-buildpackage lintian appstreamcli unshare minisign Xvfb; do
  command -v "$tool" >/dev/null || die "$tool is missing: run scripts/bootstrap"
done
[ -x "$service" ] || die "no test service at $service"

# One version everywhere: the package's, the build's default and the software centre's.
version="$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)"
cmake_version="$(sed -n 's/^dovra_build_setting(DOVRA_VERSION STRING "\([^"]*\)".*/\1/p' "$source_dir/CMakeLists.txt")"
check "debian/changelog ($version) names the build's version ($cmake_version)" test "$version" = "$cmake_version"
check "the AppStream listing has release notes for $version" \
  grep -q "<release version=\"$version\"" "$source_dir/packaging/linux/com.dovra.desktop.metainfo.xml"

mkdir -p "$out"
keys="$out/test-key"
rm -rf "$keys" && mkdir -p "$keys"
minisign -G -W -p "$keys/dovra.pub" -s "$keys/dovra.key" >/dev/null
DOVRA_APP_URL="http://localhost:$port" DOVRA_UPDATER_PUBKEY="$(base64 -w0 "$keys/dovra.pub")" \
  "$source_dir/scripts/package" "$out" >/dev/null || die "the package did not build"
deb="$(ls "$out"/dovra_"$version"_*.deb)"
echo "package test: built $(basename "$deb")"

# Lint: errors fail; warnings are shown.
lint_status=0
lintian --fail-on error "$deb" >"$out/lintian.log" 2>&1 || lint_status=$?
check "lintian reports no errors (build-deb/lintian.log)" test "$lint_status" -eq 0
sed 's/^/  lintian: /' "$out/lintian.log"

contents="$out/contents"
rm -rf "$contents" && dpkg-deb -x "$deb" "$contents"
metainfo="$contents/usr/share/metainfo/com.dovra.desktop.metainfo.xml"
check "appstreamcli validates the listing" appstreamcli validate --no-net "$metainfo"
check "the desktop entry is valid" desktop-file-validate "$contents/usr/share/applications/com.dovra.desktop.desktop"
for path in usr/lib/dovra/dovra usr/lib/dovra/dovra-update-helper; do
  check "package holds $path" test -x "$contents/$path"
done
check "usr/bin/dovra links to the program" test "$(readlink "$contents/usr/bin/dovra")" = ../lib/dovra/dovra
check "no application folder marker (the package manager updates this copy)" \
  test ! -e "$contents/usr/lib/dovra/.dovra-app"
check "the entry starts /usr/bin/dovra with a link" \
  grep -Fxq "Exec=/usr/bin/dovra %u" "$contents/usr/share/applications/com.dovra.desktop.desktop"
check "the polkit action names the installed helper" grep -Fq \
  ">/usr/lib/dovra/dovra-update-helper</annotate>" \
  "$contents/usr/share/polkit-1/actions/com.dovra.desktop.update.policy"
for size in 32x32 128x128 256x256; do
  check "icon $size" test -f "$contents/usr/share/icons/hicolor/$size/apps/com.dovra.desktop.png"
done
check "copyright file" test -f "$contents/usr/share/doc/dovra/copyright"

# Install, use and purge in a throw-away root over this machine's own.
if unshare -m -- "$here/throwaway_root.sh" "$deb" "$service" "$port" "$out/root"; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  echo "FAILED: install, use and purge in a throw-away root (see above)" >&2
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
