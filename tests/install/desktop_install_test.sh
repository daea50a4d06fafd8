#!/usr/bin/env bash
# desktop_install_test.sh SOURCE_DIR BUILD_DIR: installs the built shell into a temporary
# prefix with scripts/install-desktop, as a user would, and checks what it left.
set -euo pipefail
source_dir="$1"
build_dir="$2"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
# A per-user install, as a user would make it.
home="$scratch/home"
prefix="$home/.local"
mkdir -p "$home"
export HOME="$home" XDG_DATA_HOME="$prefix/share" XDG_CONFIG_HOME="$home/.config"
export XDG_DATA_DIRS=/usr/share
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID || true

source "$source_dir/tests/harness/checks.sh"
png_size() { # WIDTHxHEIGHT from the PNG header
  local bytes
  read -r -a bytes <<<"$(od -An -tu1 -j16 -N8 "$1")"
  echo "$(((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]))x$(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))"
}

DOVRA_BUILD_DIR="$build_dir" "$source_dir/scripts/install-desktop" "$prefix" >"$scratch/install.log"
# Installing again over the same prefix works too.
DOVRA_BUILD_DIR="$build_dir" "$source_dir/scripts/install-desktop" "$prefix" >>"$scratch/install.log"

check "program in the application folder" test -x "$prefix/lib/dovra/dovra"
check "shell library beside it" test -f "$prefix/lib/dovra/libdovra-gui.so"
check "update helper beside it" test -x "$prefix/lib/dovra/dovra-update-helper"
check "application folder marker" test -f "$prefix/lib/dovra/.dovra-app"
check "bin/dovra is a relative link" test "$(readlink "$prefix/bin/dovra")" = ../lib/dovra/dovra
check "bin/dovra reaches the program" test "$prefix/bin/dovra" -ef "$prefix/lib/dovra/dovra"

entry="$prefix/share/applications/com.dovra.desktop.desktop"
check "desktop entry installed" test -f "$entry"
check "desktop entry is valid" desktop-file-validate "$entry"
# A plain path stays unquoted: xdg-open on an unknown desktop cannot run a quoted one.
check "Exec names the entry point and takes a URL" \
  grep -Fxq "Exec=$prefix/bin/dovra %u" "$entry"
check "entry owns dovra: links" grep -Fxq "MimeType=x-scheme-handler/dovra;" "$entry"
check "entry names the icon" grep -Fxq "Icon=com.dovra.desktop" "$entry"

for size in 32x32 128x128 256x256; do
  icon="$prefix/share/icons/hicolor/$size/apps/com.dovra.desktop.png"
  check "icon $size" test "$(png_size "$icon")" = "$size"
done

check "desktop database lists the handler" \
  grep -Fq "x-scheme-handler/dovra=com.dovra.desktop.desktop;" "$prefix/share/applications/mimeinfo.cache"
check "default handler of dovra: links" \
  test "$(xdg-mime query default x-scheme-handler/dovra)" = com.dovra.desktop.desktop

# The polkit action of the update's privileged step names the installed helper.
policy="$prefix/share/polkit-1/actions/com.dovra.desktop.update.policy"
check "polkit action installed" test -f "$policy"
check "polkit action is well-formed" xmllint --noout "$policy"
check "polkit action names the installed helper" grep -Fq \
  "<annotate key=\"org.freedesktop.policykit.exec.path\">$prefix/lib/dovra/dovra-update-helper</annotate>" \
  "$policy"
check "polkit action says what it is for" grep -Fq "Dovra asks to install its update" "$policy"

# A package build: DESTDIR stages the files, the entry names the final path, quoted because
# it has a space.
DESTDIR="$scratch/stage" cmake --install "$build_dir" --prefix "/opt/dovra apps" \
  >>"$scratch/install.log"
staged="$scratch/stage/opt/dovra apps"
check "staged program" test -x "$staged/lib/dovra/dovra"
check "staged shell library" test -f "$staged/lib/dovra/libdovra-gui.so"
check "staged entry is valid" desktop-file-validate "$staged/share/applications/com.dovra.desktop.desktop"
check "staged entry names the final path" \
  grep -Fxq 'Exec="/opt/dovra apps/bin/dovra" %u' "$staged/share/applications/com.dovra.desktop.desktop"
check "staged polkit action names the final helper" grep -Fq \
  ">/opt/dovra apps/lib/dovra/dovra-update-helper</annotate>" \
  "$staged/share/polkit-1/actions/com.dovra.desktop.update.policy"

report_checks
