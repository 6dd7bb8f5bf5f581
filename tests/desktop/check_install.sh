#!/usr/bin/env bash
# Installs the build into a scratch DESTDIR and checks the tree a desktop expects: the
# program, the menu entry, the icon in the hicolor theme, the AppStream metadata, all
# naming the one application id, and both validators content.
#   check_install.sh BUILD_DIR APP_ID VERSION ICON_SIZE...
set -euo pipefail
build=$1 id=$2 version=$3
shift 3
sizes=("$@")
here=$(dirname "$0")
# shellcheck source=checks.sh
. "$here/checks.sh"

need desktop-file-validate appstreamcli
dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
root=$dest/usr

echo "== installed files"
(cd "$root" && find . -type f -printf '%m %P\n' | sort -k2) >"$dest/files"
cat "$dest/files"
expected_files "$id" "${sizes[@]}" | diff -u - "$dest/files" || fail "installed files or modes differ (- expected, + installed)"

echo "== icon sizes"
check_png_sizes "$root" "$id" "${sizes[@]}"

echo "== desktop entry"
desktop=$root/share/applications/$id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
key() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(key Icon)" = "$id" ] || fail "Icon=$(key Icon), not the id $id"
exe=$(key Exec | cut -d' ' -f1)
[ -x "$root/bin/$exe" ] || fail "Exec=$exe is not the installed program"
[ "$(key Terminal)" = false ] || fail "Terminal=$(key Terminal)"
for category in Network Development; do
  [[ ";$(key Categories)" == *";$category;"* ]] || fail "Categories=$(key Categories) lacks $category"
done

# The installed program answers without a display; on X11 Qt names its windows' class
# after the application name, which the menu entry's StartupWMClass must match.
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/bin/$exe" --version)
[ "$said" = "Tarnwick $version" ] || fail "--version says '$said', not 'Tarnwick $version'"
[ "$(key StartupWMClass)" = "${said%% *}" ] || fail "StartupWMClass=$(key StartupWMClass), but the window class is ${said%% *}"

echo "== AppStream metadata"
metainfo=$root/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
# The tree as a whole: the metadata together with the desktop entry it launches.
appstreamcli validate-tree --no-net "$dest" || fail "appstreamcli rejects the installed tree"
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo launchable is not $id.desktop"
grep -q "<binary>$exe</binary>" "$metainfo" || fail "metainfo does not provide the binary $exe"
# Releases are listed newest first; the newest must be the version being installed.
newest=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -1)
[ "$newest" = "$version" ] || fail "newest release in the metainfo is '$newest', the project is $version"
echo "ok"
