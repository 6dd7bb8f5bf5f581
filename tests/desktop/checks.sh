# Shared by check_install.sh and check_package.sh.

fail() { echo "FAIL: $*" >&2; exit 1; }

need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || fail "$tool is missing (./build.sh installs it)"
  done
}

# The files the program installs below the prefix, with their modes, as `find -printf '%m %P'`.
expected_files() { # id, icon sizes...
  local id=$1 size
  shift
  {
    echo "755 bin/tarnwick"
    echo "644 share/applications/$id.desktop"
    echo "644 share/doc/tarnwick/copyright"
    echo "644 share/icons/hicolor/scalable/apps/$id.svg"
    for size in "$@"; do echo "644 share/icons/hicolor/${size}x${size}/apps/$id.png"; done
    echo "644 share/metainfo/$id.metainfo.xml"
  } | sort -k2
}

# Every PNG is as large as the folder it lies in says (width and height from its IHDR chunk).
check_png_sizes() { # root, id, icon sizes...
  local root=$1 id=$2 size png w h
  shift 2
  for size in "$@"; do
    png=$root/share/icons/hicolor/${size}x${size}/apps/$id.png
    [ "$(head -c 8 "$png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$png is no PNG"
    read -r w h < <(od -An -tu4 --endian=big -j16 -N8 "$png")
    [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "$png is ${w}x${h}"
  done
}
