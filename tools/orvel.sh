#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and then launches the program or runs the test suite.
#   tools/orvel.sh run    install what is missing, build the release preset, start Orvel_Tester
#   tools/orvel.sh test   install what is missing, build and run the suite (debug), the suite again under
#                         AddressSanitizer, then the core suite under ThreadSanitizer, then fuzz the
#                         settings and log readers, the RDM readers, the E1.31 and Art-Net packet readers,
#                         the channel keypad and the Windows adapter table reader for a bounded number of runs
#   tools/orvel.sh package  install what is missing, build the release preset and make the Debian package
#   tools/orvel.sh windows  install what is missing, get Qt and expat for Windows, cross-build the windows preset
#                           and make the installer build/windows/Orvel_Tester-<version>-setup.exe
#   tools/orvel.sh windows-test  the same, then run the suite under Wine
set -euo pipefail

cd "$(dirname "$0")/.."

# Debian package names; on another distribution install the equivalents by hand. The settings file is read
# with expat; the window manager's close request that Qt drops while a box is open is read with libxcb.
# libftdi1 drives the USB DMX dongles but is loaded at run time, so building needs only its header; libudev
# tells of dongles plugged in and out.
build_packages=(cmake ninja-build g++ qt6-base-dev libexpat1-dev libxcb1-dev libftdi1-dev libudev-dev)
# At run time: the command pictures are SVG, drawn by Qt's SVG plugin; the desktop needs the xcb plugin.
picture_packages=(libqt6svg6)
run_packages=(qt6-qpa-plugins libftdi1-2 libudev1)
# The namespace tests are set up with ip(8); the window placement test runs on a virtual X display with a
# window manager (Xvfb, openbox, Qt's xcb plugin); the file readers are fuzzed with clang's libFuzzer, whose
# runtime is only recommended by clang, so installs without recommends name it; one test loads the real
# libftdi1 as the program does. OLA's daemon is an independent E1.31 source for the monitor's tests, which start
# it themselves in a network namespace: its service is never started here. Wireshark's dissectors (tshark) read
# a capture of every kind of packet the engine sends.
test_packages=(iproute2 xvfb openbox qt6-qpa-plugins clang libclang-rt-14-dev libftdi1-2 ola tshark)
# The package's library dependencies are computed by dpkg-shlibdeps, which CPack finds ELF files for with file(1);
# lintian checks the package as Debian would.
package_packages=(dpkg-dev file lintian)
# Windows: Debian's MinGW-w64 cross compilers (the POSIX-thread variant: the engine's threads are std::thread),
# rsvg-convert to render the command pictures as PNGs (the Windows Qt has no SVG plugin), Wine to run the tests
# (in a network namespace, set up with ip(8), with the DejaVu fonts); the Windows Qt and expat are built from
# Debian's sources (dpkg-source unpacks them) when ../shared/win does not hold a built Qt. The installer is made
# with NSIS, its icon with icotool.
windows_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix librsvg2-bin wine64 dpkg-dev iproute2
    fonts-dejavu-core nsis icoutils)
# Where the Windows Qt and expat live, built or unpacked once per user; the windows preset looks here.
windows_deps=${HOME}/.cache/orvel-windows
# A Qt for Windows built beforehand, beside the repository.
windows_qt_tarball=../shared/win/qt-6.4.2-mingw64.tar.xz

install_missing() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0

    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update
    # Packages that bring a service (OLA's daemon) install without starting it: policy-rc.d answers 101,
    # "action forbidden", for as long as the install runs, unless the machine has a policy of its own.
    local policy=/usr/sbin/policy-rc.d held=0
    if [ ! -e "$policy" ]; then
        printf '#!/bin/sh\nexit 101\n' | "${sudo[@]}" tee "$policy" >/dev/null
        "${sudo[@]}" chmod 755 "$policy"
        held=1
    fi
    # tshark's capture helper would ask whether to let users outside the wireshark group capture: no, without a
    # question.
    echo "wireshark-common wireshark-common/install-setuid boolean false" | "${sudo[@]}" debconf-set-selections
    local status=0
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}" || status=$?
    if [ "$held" -eq 1 ]; then
        "${sudo[@]}" rm -f "$policy"
    fi
    return "$status"
}

build() {
    cmake --preset "$1"
    cmake --build --preset "$1"
}

# A bounded fuzzing run from the seed corpus; what the fuzzer finds or writes stays out of the tree.
fuzz() {
    local target=$1 runs=$2
    shift 2
    local work
    work=$(mktemp -d)
    echo "--- ${target}: ${runs} runs"
    if ! "./build/fuzz/fuzz/${target}" -runs="$runs" -timeout=10 -artifact_prefix="$work/" "$@" \
        "$work" "fuzz/corpus/${target#fuzz_}" 2>"$work/log"; then
        tail -n 40 "$work/log" >&2
        echo "${target} failed; the input is kept in ${work}" >&2
        return 1
    fi
    tail -n 1 "$work/log"
    rm -rf "$work"
}

# The Windows Qt and expat, unless they are there already: Qt unpacked from windows_qt_tarball when it is there,
# else built from Debian's source (about 15 minutes on 2 cores, once).
prepare_windows() {
    install_missing "${build_packages[@]}" "${windows_packages[@]}"
    mkdir -p "$windows_deps"
    if [ ! -x "$windows_deps/qt-mingw/bin/qt-cmake" ]; then
        if [ -f "$windows_qt_tarball" ]; then
            echo "Unpacking Qt for Windows from $windows_qt_tarball into $windows_deps"
            tar xJf "$windows_qt_tarball" -C "$windows_deps"
        else
            echo "Building Qt 6.4.2 for Windows from Debian's source into $windows_deps: about 15 minutes on 2" \
                "cores, once"
            local started=$SECONDS
            tools/windows/build-deps.sh qt "$windows_deps"
            echo "Qt for Windows built in $(((SECONDS - started) / 60)) minutes"
        fi
    fi
    if [ ! -f "$windows_deps/expat/lib/libexpat.a" ]; then
        echo "Building expat for Windows from Debian's source into $windows_deps"
        tools/windows/build-deps.sh expat "$windows_deps"
    fi
}

case "${1:-}" in
run)
    install_missing "${build_packages[@]}" "${picture_packages[@]}" "${run_packages[@]}"
    build release
    exec ./build/release/app/Orvel_Tester
    ;;
test)
    install_missing "${build_packages[@]}" "${picture_packages[@]}" "${test_packages[@]}"
    for preset in debug asan tsan; do
        echo "=== ${preset} ==="
        build "$preset"
        ctest --preset "$preset"
    done
    echo "=== fuzz ==="
    build fuzz
    fuzz fuzz_settings_reader 50000 -dict=fuzz/settings.dict -max_len=16384
    fuzz fuzz_log_reader 100000 -max_len=4096
    fuzz fuzz_rdm_response 200000 -max_len=300
    fuzz fuzz_artnet_tod_data 100000 -max_len=1300
    fuzz fuzz_artnet_rdm 100000 -max_len=300
    fuzz fuzz_pro_received 100000 -max_len=2048
    fuzz fuzz_acn_reader 100000 -max_len=1300
    fuzz fuzz_artnet_reader 100000 -max_len=600
    fuzz fuzz_channel_keypad 100000 -dict=fuzz/channel_keypad.dict -max_len=600
    fuzz fuzz_adapter_addresses 100000 -max_len=8192
    ;;
package)
    install_missing "${build_packages[@]}" "${package_packages[@]}"
    build release
    (cd build/release && cpack -G DEB)
    deb=$(ls -t build/release/orvel-tester_*.deb | head -n 1)
    lintian --fail-on error,warning "$deb"
    echo "$deb"
    ;;
windows)
    prepare_windows
    build windows
    cmake --build --preset windows --target orvel_installer
    ls build/windows/Orvel_Tester-*-setup.exe
    ;;
windows-test)
    prepare_windows
    build windows
    ctest --preset windows
    ;;
*)
    echo "usage: $0 run|test|package|windows|windows-test" >&2
    exit 2
    ;;
esac
