#!/usr/bin/env bash
# Checks the Debian package the way a user meets it: what it holds
# (dpkg-deb -c), its dependencies, lintian, the menu entry, AppStream data,
# icons and manual pages inside it; then installs it with apt-get, runs both
# programs from the shell and the window through its menu entry's command,
# and removes it again. Installing needs root (or sudo without a password);
# without that it is skipped with a message.
# Usage: tests/package/package_test.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
"$here/../../scripts/setup.sh" lintian desktop-file-utils appstream man-db file
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
  echo "package test: FAILED: $*" >&2
  exit 1
}
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "veradiroz_${version}_$(dpkg --print-architecture).deb" ] || fail "name $(basename "$deb")"

echo "package test: contents of $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{ print $6 }' >"$work/contents"
expected=(
  ./usr/bin/veradiroz
  ./usr/bin/veradiroz-cli
  ./usr/share/applications/veradiroz.desktop
  ./usr/share/metainfo/de.dedivozo.veradiroz.metainfo.xml
  ./usr/share/man/man1/veradiroz.1.gz
  ./usr/share/man/man1/veradiroz-cli.1.gz
  ./usr/share/bash-completion/completions/veradiroz
  ./usr/share/bash-completion/completions/veradiroz-cli
  ./usr/share/doc/veradiroz/copyright
  ./usr/share/doc/veradiroz/changelog.gz
  ./usr/share/doc/veradiroz/README.md
  ./usr/share/doc/veradiroz/docs/main-window.png
  ./usr/share/icons/hicolor/scalable/apps/veradiroz.svg
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/veradiroz.png")
done
for path in "${expected[@]}"; do
  grep -qxF "$path" "$work/contents" || fail "$path is missing"
done
if grep -v '^\./usr/' "$work/contents"; then
  fail "files outside /usr"
fi

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6; do
  [[ ", $depends" == *", $library "* ]] || fail "Depends lacks $library: $depends"
done

echo "package test: lintian"
lintian --fail-on error,warning "$deb"

dpkg-deb -x "$deb" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/veradiroz.desktop"
appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/de.dedivozo.veradiroz.metainfo.xml" >"$work/appstream" ||
  fail "appstreamcli: $(cat "$work/appstream")"
for size in 16 22 24 32 48 64 128 256; do
  file -b "$work/root/usr/share/icons/hicolor/${size}x${size}/apps/veradiroz.png" |
    grep -q "^PNG image data, $size x $size," || fail "the ${size}x${size} icon has another size"
done
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/page" 2>"$work/warnings"
  [ ! -s "$work/warnings" ] || fail "$(basename "$page"): $(cat "$work/warnings")"
  grep -q "Veradiroz $version" "$work/page" || fail "$(basename "$page") names no version $version"
done

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif sudo -n true 2>/dev/null; then
  as_root=(sudo)
else
  echo "package test: SKIPPED installing the package: that needs root or sudo without a password"
  echo "package test: the package is sound (contents, lintian, metadata)"
  exit 0
fi
installed_before=no
if dpkg-query -W -f='${Status}' veradiroz 2>/dev/null | grep -q "install ok installed"; then
  installed_before=yes
fi
remove() {
  if [ "$installed_before" = no ]; then
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq veradiroz >/dev/null
  else
    echo "package test: veradiroz was installed before; it is now this build's package"
  fi
  rm -rf "$work"
}
trap remove EXIT

echo "package test: apt-get install $deb"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/apt" 2>&1 ||
  fail "apt-get install: $(cat "$work/apt")"
[ "$(command -v veradiroz-cli)" = /usr/bin/veradiroz-cli ] || fail "veradiroz-cli is not /usr/bin/veradiroz-cli"
[ "$(veradiroz-cli --version)" = "veradiroz-cli $version" ] || fail "veradiroz-cli --version: $(veradiroz-cli --version)"
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY veradiroz --version)" = "veradiroz $version" ] ||
  fail "veradiroz --version without a display"
desktop-file-validate /usr/share/applications/veradiroz.desktop
[ "$(man -w veradiroz-cli)" = /usr/share/man/man1/veradiroz-cli.1.gz ] || fail "man -w veradiroz-cli"
[ "$(man -w veradiroz)" = /usr/share/man/man1/veradiroz.1.gz ] || fail "man -w veradiroz"

mkdir -p "$work/site/sub"
printf '<p>\xc3\xa4</p>\n' >"$work/site/sub/a.html"
printf '<p>plain</p>\n' >"$work/site/b.html"
status=0
veradiroz-cli check -r --defaults "$work/site" >"$work/check" 2>/dev/null || status=$?
[ "$status" = 1 ] && [ "$(cat "$work/check")" = "1	$work/site/sub/a.html" ] || fail "check before converting: $status"
veradiroz-cli convert -r --defaults "$work/site"
veradiroz-cli check -r --defaults "$work/site" || fail "check after converting"

# The menu entry's command, as the desktop runs it with a page to open. It
# is still running when stopped after a while: it found its libraries and
# plugins and opened its window (offscreen: CI has no display).
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/veradiroz.desktop)
read -r -a command <<<"${exec_line// %F/}"
status=0
QT_QPA_PLATFORM=offscreen timeout -k 5 15 "${command[@]}" "$work/site" >"$work/window" 2>&1 || status=$?
[ "$status" = 124 ] || fail "the window from the menu entry ended with $status: $(cat "$work/window")"

echo "package test: installed, run and removed: passed"
