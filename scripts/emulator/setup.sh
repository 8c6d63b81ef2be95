# Some Linux kernels, in virtual machines above all, run no 32-bit programs. There the same 32-bit
# Wine runs under QEMU's user-mode emulator: about ten times slower, but with nothing changed outside
# build/emulator. TESSARON_EMULATE=1 takes that path on a kernel that could run Wine itself, so that
# both can be tried on one machine.
emulator=$build/emulator

kernel_runs_i386() { /usr/lib/wine/wine --version >/dev/null 2>&1 || [ $? != 126 ]; }

# Wine's threads crash under the QEMU 7 of Debian 12, so this unpacks the one from its backports.
fetch_qemu() {
  local apt=$emulator/apt mirror
  mirror=$(apt-get indextargets --format '$(REPO_URI)' 'Origin: Debian' 'Label: Debian' | sed -n 1p)
  mkdir -p "$apt"/{lists/partial,none}
  echo "deb [arch=amd64] ${mirror:-http://deb.debian.org/debian} bookworm-backports main" \
    >"$apt/sources.list"
  local private=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts="$apt/none"
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt")
  quietly apt-get "${private[@]}" update
  (cd "$apt" && quietly apt-get "${private[@]}" download qemu-user/bookworm-backports)
  dpkg-deb --fsys-tarfile "$apt"/qemu-user_*.deb | tar -xO ./usr/bin/qemu-i386 >"$emulator/qemu-i386"
  chmod +x "$emulator/qemu-i386"
  rm -r "$apt"
}

# Wine starts each process through the wine-preloader beside its loader, and finds the rest of
# itself from there. So a copy of the loader gets a preloader that is the emulator.
make_emulator() {
  echo "Setting up QEMU to run Wine" >&2
  need wine64 gcc-multilib # the first for its server, which can run natively
  rm -rf "$emulator"
  mkdir -p "$emulator"/{bin,lib/wine}
  fetch_qemu
  gcc -m32 -O2 -shared -fPIC -o "$emulator/trapNumbers.so" "$root/scripts/emulator/trapNumbers.c"
  cp /usr/lib/wine/wine "$emulator/lib/wine"
  ln -s /usr/lib/wine/wineserver "$emulator/lib/wine"
  ln -s /usr/lib/i386-linux-gnu "$emulator/lib"
  ln -s /usr/share "$emulator"
  cat >"$emulator/lib/wine/wine-preloader" <<SCRIPT
#!/bin/sh
exec "$emulator/qemu-i386" -E LD_PRELOAD="$emulator/trapNumbers.so" "\$@"
SCRIPT
  cat >"$emulator/bin/wine" <<SCRIPT
#!/bin/sh
WINELOADERNOEXEC=1 exec "$emulator/lib/wine/wine-preloader" "$emulator/lib/wine/wine" "\$@"
SCRIPT
  chmod +x "$emulator/lib/wine/wine-preloader" "$emulator/bin/wine"
}

# Puts an emulated `wine` on the PATH if this kernel needs one, or if TESSARON_EMULATE asks for it.
emulate_if_needed() {
  [ "${TESSARON_EMULATE:-0}" != 0 ] || ! kernel_runs_i386 || return 0
  [ -x "$emulator/bin/wine" ] || make_emulator
  export PATH=$emulator/bin:$PATH TESSARON_EMULATOR=$emulator/qemu-i386
}

# Prints a command that runs the 32-bit LuaJIT under the emulator. It is unpacked, because it cannot
# be installed beside the 64-bit one.
emulated_luajit() {
  local lua=$emulator/luajit
  if [ ! -x "$lua/usr/bin/luajit" ]; then
    mkdir -p "$lua"
    (cd "$lua" && quietly apt-get download luajit:i386 libluajit-5.1-2:i386)
    for package in "$lua"/*.deb; do dpkg-deb --extract "$package" "$lua"; done
  fi
  printf '%q ' "$TESSARON_EMULATOR" -E "LD_LIBRARY_PATH=$lua/usr/lib/i386-linux-gnu" "$lua/usr/bin/luajit"
}
