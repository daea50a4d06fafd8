#!/usr/bin/env bash
# throwaway_root.sh DEB TEST_SERVICE PORT MOUNT_POINT: run by package_test.sh inside a private
# mount namespace (unshare -m). Lays an overlay over / whose changes go to a tmpfs on
# MOUNT_POINT, installs the package there with apt-get, uses it (use_installed.sh, in a network
# namespace of its own) and purges it. When the last process of the namespace ends, its mounts
# and everything written into them go with it.
set -euo pipefail
deb="$1"
service="$2"
port="$3"
scratch="$4"
here="$(cd "$(dirname "$0")" && pwd)"
fail() { echo "FAILED: $*" >&2; exit 1; }

# Nothing mounted here may reach the machine's own mount table.
mount --make-rprivate /
mkdir -p "$scratch"
mount -t tmpfs -o mode=0755 dovra-package-test "$scratch"
mkdir "$scratch/upper" "$scratch/work" "$scratch/root"
mount -t overlay overlay -o "lowerdir=/,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/root"
root="$scratch/root"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/dev/shm"
mount --rbind /proc "$root/proc"
mount --rbind /sys "$root/sys"
# Fresh, empty /run and /tmp: the machine's own are never written.
mount -t tmpfs -o mode=0755 tmpfs "$root/run"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"

in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

mkdir -p "$root/tmp/package"
cp "$deb" "$root/tmp/package/"
deb_in_root="/tmp/package/$(basename "$deb")"

# Which of the package's paths the root has before: those alone may remain after the purge.
mapfile -t shipped < <(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$')
declare -A existed=()
for path in "${shipped[@]}"; do
  [ -e "$root$path" ] || [ -L "$root$path" ] && existed[$path]=1
done

echo "package test: apt-get install ./$(basename "$deb") in the throw-away root"
in_root apt-get install -y -q "$deb_in_root" >"$scratch/apt-install.log" 2>&1 || {
  cat "$scratch/apt-install.log" >&2
  fail "apt-get install of the package"
}
mapfile -t listed < <(in_root dpkg -L dovra | grep -vx '/\.')
[ "${#listed[@]}" -gt 10 ] || fail "dpkg -L dovra lists only ${#listed[@]} paths"
[ -x "$root/usr/bin/dovra" ] || fail "the installed /usr/bin/dovra is not there"

unshare -n -- "$here/use_installed.sh" "$root" "$service" "$port" ||
  fail "using the installed package (see above)"

echo "package test: apt-get purge -y dovra"
in_root apt-get purge -y -q dovra >"$scratch/apt-purge.log" 2>&1 || {
  cat "$scratch/apt-purge.log" >&2
  fail "apt-get purge dovra"
}
left=()
for path in "${listed[@]}"; do
  [ -n "${existed[$path]:-}" ] && continue
  if [ -e "$root$path" ] || [ -L "$root$path" ]; then left+=("$path"); fi
done
[ "${#left[@]}" -eq 0 ] || fail "the purge left installed paths behind: ${left[*]}"
in_root dpkg-query -W -f='${Status}' dovra 2>/dev/null | grep -q "install ok installed" &&
  fail "dpkg still has dovra installed after the purge"
cache="$root/usr/share/applications/mimeinfo.cache"
[ -f "$cache" ] && grep -q "com.dovra.desktop" "$cache" &&
  fail "the desktop database still names the entry after the purge"
echo "package test: the purge removed all ${#listed[@]} paths the package installed"
