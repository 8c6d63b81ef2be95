# Shared by the scripts: where things are, installing packages, and building.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build

build_packages=(g++-mingw-w64-i686 cmake ninja-build nasm googletest python3)
wine_packages=(wine wine32:i386 fonts-wine xvfb xauth)
test_packages=(clang-format clang-tidy xdotool xclip ghostscript)

die() {
  echo "$0: $*" >&2
  exit 1
}

# need PACKAGE...: installs the Debian packages that are missing.
need() {
  local package missing=() as_root=()
  if ! command -v dpkg-query >/dev/null || ! command -v apt-get >/dev/null; then
    [ -n "${TESSARON_HAVE_PACKAGES:-}" ] ||
      die "install your system's equivalents of these Debian packages, then set" \
        "TESSARON_HAVE_PACKAGES=1: $*"
    return
  fi
  for package; do
    [[ $(dpkg-query -W -f '${db:Status-Status}' "$package" 2>/dev/null) == installed ]] ||
      missing+=("$package")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  [ "$(id -u)" = 0 ] || as_root=(sudo)
  echo "Installing ${missing[*]}" >&2
  [[ ${missing[*]} != *:i386* ]] || "${as_root[@]}" dpkg --add-architecture i386
  quietly "${as_root[@]}" apt-get update
  quietly "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends "${missing[@]}"
}

# quietly COMMAND...: shows the command's output only if it fails.
quietly() {
  local output
  output=$("$@" 2>&1 </dev/null) || die "$* failed:"$'\n'"$output"
}

# compile PRESET [TARGET...]: builds the targets, or everything, in build/PRESET.
compile() {
  local preset=$1
  shift
  [ -f "$build/$preset/build.ninja" ] || quietly cmake -S "$root" --preset "$preset"
  quietly cmake --build "$build/$preset" --target "${@:-all}"
}
