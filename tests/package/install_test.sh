#!/bin/bash
# install_test.sh BUILD SOURCE SCRATCH CC MAKE_PROGRAM [tree|deb]
# Installs BUILD into SCRATCH/prefix (tree, the default: cmake --install),
# or makes its Debian packages and unpacks them into SCRATCH/root (deb: the
# files as the packages install them, under /usr), checks the installed
# files, builds
# examples/read_voltage.c against them both ways and runs each against the
# installed machine service (its own hive and socket under SCRATCH).
set -euo pipefail
build=$1 source=$2 scratch=$3 cc=$4 make_program=$5 mode=${6:-tree}

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
if [ "$mode" = deb ]; then
  cpack --config "$build/CPackConfig.cmake" -B "$scratch/packages" >"$scratch/cpack.log" ||
    fail "cpack failed: $(tail -5 "$scratch/cpack.log")"
  for package in libqeltrbs1 libqeltrbs-dev trbdaq; do
    deb=$(find "$scratch/packages" -maxdepth 1 -name "${package}_*.deb" | head -1)
    [ -n "$deb" ] || fail "no $package package"
    dpkg-deb -x "$deb" "$scratch/root"
  done
  dev=$(find "$scratch/packages" -maxdepth 1 -name 'libqeltrbs-dev_*.deb' | head -1)
  [[ $(dpkg-deb -f "$dev" Depends) =~ libqeltrbs1 ]] || fail "libqeltrbs-dev does not depend on libqeltrbs1"
  prefix=$scratch/root/usr
else
  prefix=$scratch/prefix
  cmake --install "$build" --prefix "$prefix" >"$scratch/install.log"
fi

libdir=$(cd "$prefix" && dirname "$(find . -name 'libqeltrbs.so.*.*' | head -1)")
libdir=$prefix/${libdir#./}
[ -f "$libdir/libqeltrbs.so" ] || fail "no libqeltrbs.so in the installed tree"

# Versioned sonames, the development links pointing at them.
for lib in qeltrbs trbwin32; do
  soname=$(objdump -p "$libdir/lib$lib.so" | awk '/SONAME/ {print $2}')
  [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib.so has soname '$soname'"
  [ -e "$libdir/$soname" ] || fail "$soname missing"
done
# Programs and libraries find their libraries relative to themselves.
for file in "$prefix/bin/trbdaq" "$libdir/libqeltrbs.so" "$prefix"/libexec/trb/trbsimd; do
  [[ $(objdump -p "$file") =~ RUNPATH\ +\$ORIGIN ]] || fail "$file has no \$ORIGIN RUNPATH"
done
"$prefix/bin/trbdaq" --version >/dev/null || fail "the installed trbdaq does not start"

# A private hive and service for this test; the service program is the
# installed one, found by the library from its own place.
export TRB_HIVE=$scratch/hive.reg
export TRB_SERVICE_SOCKET=$scratch/trbsimd.sock
export TRB_SERVICE_AUTOSTART=1
unset TRB_SERVICE_PROGRAM
stop_service() { "$prefix/bin/trbdaq" service stop >/dev/null 2>&1 || true; }
trap stop_service EXIT
"$prefix/bin/trbdaq" config 0 --board TRB-621 --base 0x300 >/dev/null

check_reading() {  # program
  local output
  output=$("$1" 0 0) || fail "$1 failed: $output"
  [[ $output =~ ^device\ 0\ channel\ 0:\ -?[0-9]+\.[0-9]+\ V$ ]] || fail "$1 printed '$output'"
}

# pkg-config: the .pc file finds its prefix from its own place.
export PKG_CONFIG_PATH=$libdir/pkgconfig
[ "$(pkg-config --variable=libdir qeltrbs)" -ef "$libdir" ] || fail "qeltrbs.pc points elsewhere"
# shellcheck disable=SC2046
"$cc" -Wall -Werror "$source/examples/read_voltage.c" -o "$scratch/read_voltage_pc" \
  $(pkg-config --cflags --libs qeltrbs) -Wl,-rpath,"$(pkg-config --variable=libdir qeltrbs)"
check_reading "$scratch/read_voltage_pc"

# The service that answered is the installed program.
pid=$("$prefix/bin/trbdaq" --json service status | sed -n 's/.*"pid": *\([0-9]*\).*/\1/p' | head -1)
[ -n "$pid" ] || fail "no service status"
[ "$(readlink "/proc/$pid/exe")" -ef "$prefix/libexec/trb/trbsimd" ] ||
  fail "the service running is $(readlink "/proc/$pid/exe"), not the installed one"

# CMake: find_package(qeltrbs) and the imported target.
cmake -S "$source/tests/package/consumer" -B "$scratch/consumer" -G Ninja \
  -DCMAKE_MAKE_PROGRAM="$make_program" -DCMAKE_C_COMPILER="$cc" -DCMAKE_PREFIX_PATH="$prefix" \
  -DEXAMPLE_SOURCE="$source/examples/read_voltage.c" >"$scratch/consumer.log"
cmake --build "$scratch/consumer" >>"$scratch/consumer.log"
check_reading "$scratch/consumer/read_voltage"
echo "installed tree checked; the pkg-config and find_package programs read a voltage through the installed service"
