#!/usr/bin/env bash
# package_test.sh TEST_SERVICE: makes a release of the checkout this script lies in with
# scripts/release --deb (the Debian package, and the update archive of the same build), lints
# the package (lintian, appstreamcli) and checks its contents, then installs it in a throw-away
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

source "$here/../harness/checks.sh"
die() { echo "package test: $*" >&2; echo "$passed passed, $((failed + 1)) failed"; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  echo "package test skipped: it needs root (a private mount namespace and chroot)"
  exit 0
fi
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
# A throw-away key, kept between runs: the key is compiled in, so a new one would rebuild much.
keys="$out/test-key"
if [ ! -f "$keys/dovra.pub" ] || [ ! -f "$keys/dovra.key" ]; then
  rm -rf "$keys" && mkdir -p "$keys"
  minisign -G -W -p "$keys/dovra.pub" -s "$keys/dovra.key" >/dev/null
fi
release=(--deb --pubkey "$keys/dovra.pub" --secret-key "$keys/dovra.key" --build-dir "$out"
  --base-url "http://localhost:$port/releases" --target linux-x86_64 --out "$out/release")

refused_status=0
refused="$("$source_dir/scripts/release" "${release[@]}" --version 0.0.1 2>&1)" || refused_status=$?
check "scripts/release refuses a version that is not the package's" test "$refused_status" -ne 0
check "and says which versions differ" grep -Fq "(debian/changelog) is $version, not 0.0.1" <<<"$refused"

# The release tooling makes the package, the archive and the manifest from one build.
rm -rf "$out/release"
DOVRA_APP_URL="http://localhost:$port" "$source_dir/scripts/release" "${release[@]}" \
  --version "$version" >"$out/release.log" 2>&1 || { cat "$out/release.log" >&2; die "scripts/release --deb failed"; }
deb="$(ls "$out"/release/dovra_"$version"_*.deb)"
archive="$out/release/dovra-$version-linux-x86_64.tar.gz"
echo "package test: released $(basename "$deb") and $(basename "$archive")"

unpacked="$out/archive"
rm -rf "$unpacked" && mkdir -p "$unpacked" && tar -C "$unpacked" -xzf "$archive"
check "the archive's folder has the marker" test -f "$unpacked/dovra/.dovra-app"
check "the archive is signed with the key" \
  minisign -V -q -p "$keys/dovra.pub" -m "$archive" -x "$archive.minisig"
check "the manifest names the version" grep -q "\"version\": *\"$version\"" "$out/release/latest.json"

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
for program in dovra dovra-update-helper; do
  check "package holds usr/lib/dovra/$program" test -x "$contents/usr/lib/dovra/$program"
  check "the archive's $program is the package's" cmp -s "$contents/usr/lib/dovra/$program" "$unpacked/dovra/$program"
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

report_checks
