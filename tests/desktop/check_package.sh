#!/usr/bin/env bash
# Builds the Debian package from the build tree with cpack into a scratch folder and
# checks what apt would install: its control fields, the dependency line that
# dpkg-shlibdeps worked out, and the file list with owners and modes.
#   check_package.sh BUILD_DIR APP_ID VERSION ICON_SIZE...
set -euo pipefail
build=$1 id=$2 version=$3
shift 3
sizes=("$@")
here=$(dirname "$0")
# shellcheck source=checks.sh
. "$here/checks.sh"

need cpack dpkg-deb dpkg-shlibdeps readelf
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb=$work/tarnwick_${version}_$arch.deb
[ -f "$deb" ] || { ls "$work"; fail "no $deb"; }

echo "== control"
dpkg-deb -f "$deb" | tee "$work/control"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tarnwick ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Section)" = net ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer is no 'name <address>': $(field Maintainer)"
description=$(field Description)
[ "$(echo "$description" | wc -l)" -ge 2 ] || fail "Description has no long part"

echo "== dependencies"
depends=$(field Depends)
# Worked out from the linked libraries: each comes with the version it needs at least.
for pkg in libc6 'libstdc\+\+6' libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 'libsodium[0-9]+' 'libgit2-[0-9.]+'; do
  [[ ", $depends," =~ ,\ $pkg\ \(\>=\ [^\)]+\), ]] || fail "Depends lacks $pkg with a version: $depends"
done
[[ "$depends" != *-dev* && "$depends" != *libasan* && "$depends" != *libgtest* ]] || fail "Depends names a build-time package: $depends"

echo "== files"
dpkg-deb -c "$deb" | tee "$work/contents"
# Everything belongs to root and lies below /usr.
awk '$2 != "root/root" { bad = 1; print "owner: " $0 } END { exit bad }' "$work/contents" || fail "files not owned by root"
awk '$6 !~ /^\.\/(usr\/.*)?$/ { bad = 1; print "outside /usr: " $0 } END { exit bad }' "$work/contents" || fail "files outside /usr"
dpkg-deb -x "$deb" "$work/root"
(cd "$work/root/usr" && find . -type f -printf '%m %P\n' | sort -k2) >"$work/files"
expected_files "$id" "${sizes[@]}" | diff -u - "$work/files" || fail "packaged files or modes differ (- expected, + packaged)"
check_png_sizes "$work/root/usr" "$id" "${sizes[@]}"
# The program is stripped: debug information would multiply its size.
! readelf -S "$work/root/usr/bin/tarnwick" | grep -q '\.debug_info' || fail "the packaged program is not stripped"

echo "ok: $(basename "$deb"), $(stat -c %s "$deb") bytes, Installed-Size $(field Installed-Size) KiB"
