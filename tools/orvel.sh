#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine, builds, and then launches the program or runs the test suite.
#   tools/orvel.sh run    install what is missing, build the release preset, start Orvel_Tester
#   tools/orvel.sh test   install what is missing, build and run the suite (debug), the suite again under
#                         AddressSanitizer, then the core suite under ThreadSanitizer
set -euo pipefail

cd "$(dirname "$0")/.."

# Debian package names; on another distribution install the equivalents by hand.
build_packages=(cmake ninja-build g++ qt6-base-dev)
# At run time: the command pictures are SVG, drawn by Qt's SVG plugin; the desktop needs the xcb plugin.
picture_packages=(libqt6svg6)
run_packages=(qt6-qpa-plugins)
# The multicast test runs in a network namespace of its own, set up with ip(8).
test_packages=(iproute2)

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
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
}

build() {
    cmake --preset "$1"
    cmake --build --preset "$1"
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
    ;;
*)
    echo "usage: $0 run|test" >&2
    exit 2
    ;;
esac
