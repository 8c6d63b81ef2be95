# Shared by the scripts: where things are, installing packages, and building.
set -euo pipefail
# A program under Wine that Ctrl-C ends exits with 0, as if it had succeeded. An interrupted script
# ends as the shell would have it, with 130, whatever its command answered.
trap 'exit 130' INT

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
  apt_get "${as_root[@]}" update
  apt_get "${as_root[@]}" install -y --no-install-recommends "${missing[@]}"
}

# apt_get [sudo] ARGUMENT...: runs apt-get quietly, waiting while another install holds apt's
# locks, as a machine's own updates may do just after it boots.
# dpkg's lock is waited for by apt itself; the lists' lock, which `update` takes, is not.
apt_get() {
  local sudo=() output waited=0 patience=600 pause=10
  if [ "$1" = sudo ]; then
    sudo=(sudo)
    shift
  fi
  until output=$("${sudo[@]}" env DEBIAN_FRONTEND=noninteractive \
    apt-get -o DPkg::Lock::Timeout=$patience "$@" 2>&1 </dev/null); do
    [[ $output == *"Could not get lock"* ]] && ((waited < patience)) ||
      die "apt-get $* failed:"$'\n'"$output"
    sleep $pause
    waited=$((waited + pause))
  done
}

# sources FOLDER EXTENSION...: the files under the folder of the checkout with those extensions,
# each ending in a zero byte: those that git tracks, or where the sources are no git checkout (an
# unpacked copy), all but build/'s. So a DLL of your own written inside the checkout is left alone.
sources() {
  local folder=$1 extension patterns=() names=()
  shift
  for extension; do
    patterns+=("$folder/*.$extension")
    names+=(-o -name "*.$extension")
  done
  if [ "$(git -C "$root" rev-parse --show-toplevel 2>/dev/null)" = "$(cd "$root" && pwd -P)" ]; then
    git -C "$root" ls-files -z -- "${patterns[@]}" | while IFS= read -r -d '' file; do
      [ ! -f "$root/$file" ] || printf '%s\0' "$root/$file" # not if deleted and not yet committed
    done
  else
    find "$(cd "$root/$folder" && pwd)" -path "$build" -prune -o -type f \( "${names[@]:1}" \) -print0
  fi
}

# quietly COMMAND...: shows the command's output only if it fails.
quietly() {
  local output
  output=$("$@" 2>&1 </dev/null) || die "$* failed:"$'\n'"$output"
}

# progress LABEL: passes ninja's output on, and tells standard error how many of its steps are done:
# on one line that it rewrites on a terminal, and at every tenth elsewhere.
progress() {
  local label=$1 line done total tenth shown=-1
  while IFS= read -r line; do
    printf '%s\n' "$line"
    [[ $line =~ ^\[([1-9][0-9]*)/([0-9]+)\] ]] || continue
    done=${BASH_REMATCH[1]} total=${BASH_REMATCH[2]}
    tenth=$((done * 10 / total))
    if [ -t 2 ]; then
      printf '\r%s: %d of %d steps' "$label" "$done" "$total" >&2
    elif [ $tenth -gt $shown ]; then
      printf '%s: %d of %d steps\n' "$label" "$done" "$total" >&2
    fi
    shown=$tenth
  done
  [ ! -t 2 ] || [ $shown = -1 ] || echo >&2
}

# compile PRESET [TARGET...]: builds the targets, or everything, in build/PRESET. The compiler's
# output is shown only if the build fails.
compile() {
  local preset=$1 log
  shift
  [ -f "$build/$preset/build.ninja" ] || quietly cmake -S "$root" --preset "$preset"
  log=$build/$preset/build.log
  cmake --build "$build/$preset" --target "${@:-all}" </dev/null 2>&1 | progress "$preset" >"$log" ||
    die "building $preset failed:"$'\n'"$(cat "$log")"
}
