#!/usr/bin/env bash
# The Debian package as a user gets it: what it holds, the program it holds started from the menu's
# launcher on a new data folder, its removal beside that folder, and its dependencies as apt
# resolves them. Usage: DEB
set -euo pipefail
deb=$(realpath "$1")
work="$(mktemp -d)"
korvo=""
cleanup() {
  if [[ -n $korvo ]]; then kill "$korvo" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

root="$work/root"
dpkg-deb -x "$deb" "$root"

# What a menu, a software centre, man and Debian's tools look for.
for path in usr/bin/korvo usr/bin/korvo-desktop usr/share/applications/korvo.desktop \
  usr/share/icons/hicolor/scalable/apps/korvo.svg usr/share/icons/hicolor/48x48/apps/korvo.png \
  usr/share/icons/hicolor/128x128/apps/korvo.png usr/share/icons/hicolor/256x256/apps/korvo.png \
  usr/share/man/man1/korvo.1.gz usr/share/man/man1/korvo-desktop.1.gz \
  usr/share/doc/korvo/copyright usr/share/doc/korvo/changelog.Debian.gz; do
  [[ -e $root/$path ]] || fail "the package holds no $path"
done
ls "$root"/usr/share/metainfo/*.metainfo.xml >/dev/null 2>&1 || fail "the package holds no metainfo"
for size in 48 128 256; do
  file "$root/usr/share/icons/hicolor/${size}x${size}/apps/korvo.png" |
    grep -q "PNG image data, $size x $size," || fail "the ${size}x${size} icon is not a PNG of that size"
done
file "$root/usr/bin/korvo" | grep -q ", stripped" || fail "usr/bin/korvo is not stripped"

# Installing and removing the package touches only its own files under /usr: no script runs, so
# no user's database is written, moved or removed.
control="$work/control"
dpkg-deb -e "$deb" "$control"
for script in preinst postinst prerm postrm config; do
  [[ ! -e $control/$script ]] || fail "the package runs a $script script"
done
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[[ -z $outside ]] || fail "the package installs outside /usr: $outside"

# The menu's way in, on a machine where the user has no data folder yet: the launcher makes it and
# the program writes a new database there, then waits at its login. The home folder lies in a
# scratch system that the package is installed into and removed from below.
sys="$work/sys"
home="$sys/home/user"
mkdir -p "$home" "$work/state" "$work/run"
chmod 700 "$work/run"
data="$home/.local/share/korvo"
(
  cd /
  unset XDG_DATA_HOME
  HOME="$home" XDG_STATE_HOME="$work/state" XDG_RUNTIME_DIR="$work/run" \
    QT_QPA_PLATFORM=offscreen exec "$root/usr/bin/korvo-desktop"
) &
korvo=$!
for _ in $(seq 200); do
  [[ $(stat -c %s "$data/korvo.dat" 2>/dev/null) == 216 ]] && break
  kill -0 "$korvo" 2>/dev/null || fail "the program ended at its first start"
  sleep 0.1
done
[[ $(stat -c %s "$data/korvo.dat" 2>/dev/null) == 216 ]] ||
  fail "no 216-byte korvo.dat in $data after 20 s: $(ls -la "$data" 2>&1)"
[[ $(stat -c %a "$data") == 700 ]] || fail "$data has mode $(stat -c %a "$data")"
sleep 0.5
kill -0 "$korvo" 2>/dev/null || fail "the program did not wait at its login"
kill "$korvo"
wait "$korvo" 2>/dev/null || true
korvo=""

# Installed into the scratch system and purged again as dpkg does it for apt, the package takes its
# own files with it and leaves the database as the program wrote it. dpkg would run a script of the
# package outside the scratch system, but the check above has refused any.
written=$(sha256sum <"$data/korvo.dat")
mkdir -p "$sys/var/lib/dpkg/info" "$sys/var/lib/dpkg/updates"
touch "$sys/var/lib/dpkg/status"
dpkg=(dpkg --root="$sys" --force-not-root --force-script-chrootless --log=/dev/null)
"${dpkg[@]}" --force-depends -i "$deb" >"$work/dpkg.txt" 2>&1 ||
  fail "dpkg cannot install it: $(cat "$work/dpkg.txt")"
[[ -x $sys/usr/bin/korvo ]] || fail "dpkg installed no usr/bin/korvo"
"${dpkg[@]}" --purge korvo >"$work/dpkg.txt" 2>&1 || fail "dpkg cannot purge it: $(cat "$work/dpkg.txt")"
[[ ! -e $sys/usr/bin/korvo ]] || fail "the purge left usr/bin/korvo"
[[ $(sha256sum <"$data/korvo.dat") == "$written" ]] || fail "the purge changed $data/korvo.dat"

# The dependencies dpkg-shlibdeps found, as apt resolves them on this machine.
apt-get install -s "$deb" >"$work/apt.txt" 2>&1 || fail "apt cannot install it: $(cat "$work/apt.txt")"
grep -Eq "^Inst korvo |korvo is already the newest version" "$work/apt.txt" ||
  fail "apt would not install it: $(cat "$work/apt.txt")"
echo "package: all passed"
