#!/usr/bin/env bash
# Builds what the Windows build needs and Debian does not package for Windows, from Debian's own sources, into
# DIR (tools/orvel.sh uses ~/.cache/orvel-windows):
#   build-deps.sh qt DIR      Qt 6.4.2 qtbase (Core, Gui, Widgets, Network, Test, the windows and offscreen
#                             platforms) as DIR/qt-mingw; about 15 minutes on 2 cores
#   build-deps.sh expat DIR   expat as a static library in DIR/expat; seconds
# The sources come through apt with a source list of DIR's own (deb-src of the system's Debian sources), so the
# system's apt configuration is left as it is and no root is needed; the build tools must be installed already
# (tools/orvel.sh windows installs them).
set -euo pipefail

what=${1:?usage: build-deps.sh qt|expat DIR}
dir=$(mkdir -p "${2:?usage: build-deps.sh qt|expat DIR}" && cd "$2" && pwd)
toolchain=$(cd "$(dirname "$0")/../../cmake" && pwd)/mingw-toolchain.cmake
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-2}

apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$dir/apt/sources.list.d"
    -o "Dir::State::Lists=$dir/apt/lists" -o "Dir::Cache=$dir/apt/cache" -o Debug::NoLocking=1
    -o APT::Sandbox::User="$(id -un)")

# Unpacks Debian's source package $1 (its patches applied) into $dir/src and prints the folder.
debian_source() {
    local package=$1
    mkdir -p "$dir/apt/sources.list.d" "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/src"
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
        >"$dir/apt/sources.list.d/debian-src.sources"
    apt-get "${apt_options[@]}" update >&2
    # The newest version first; a source that a mirror no longer serves gives way to the one before it.
    local version
    for version in $(apt-cache "${apt_options[@]}" showsrc "$package" | sed -n 's/^Version: //p' | sort -rV); do
        if (cd "$dir/src" && apt-get "${apt_options[@]}" source "$package=$version" >&2); then
            ls -d "$dir/src/$package"-*/ | sort -V | tail -n 1
            return 0
        fi
    done
    echo "Debian's source of $package could not be fetched" >&2
    return 1
}

case "$what" in
expat)
    source=$(debian_source expat)
    # Debian's security patches test "XML_DTD == 1", as the autotools build defines it; expat's CMake build, used
    # here, defines it empty.
    sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$source/expat/expat_config.h.cmake"
    rm -rf "$dir/build-expat" "$dir/expat"
    cmake -G Ninja -S "$source/expat" -B "$dir/build-expat" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$dir/expat" -DEXPAT_SHARED_LIBS=OFF \
        -DEXPAT_BUILD_TOOLS=OFF -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF \
        -DEXPAT_BUILD_PKGCONFIG=OFF >/dev/null
    cmake --build "$dir/build-expat" --parallel "$jobs"
    cmake --install "$dir/build-expat" >/dev/null
    rm -rf "$dir/build-expat"
    ;;
qt)
    source=$(debian_source qt6-base)
    rm -rf "$dir/build-qtbase" "$dir/qt-mingw"
    # The host's Qt (qt6-base-dev, the same 6.4.2) provides moc, rcc and uic. Debian's +dfsg source lacks
    # src/3rdparty/wintab, hence no tablet events; the rest is what the program and its tests use.
    cmake -G Ninja -S "$source" -B "$dir/build-qtbase" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX="$dir/qt-mingw" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
        -DFEATURE_dbus=OFF -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_opengl_dynamic=OFF \
        -DFEATURE_dynamicgl=OFF -DFEATURE_vulkan=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF \
        -DFEATURE_directwrite3=OFF -DFEATURE_androiddeployqt=OFF -DFEATURE_zstd=OFF -DFEATURE_openssl=OFF \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_pcre2=OFF \
        -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_libb2=OFF -DFEATURE_pkg_config=OFF >/dev/null
    nice -n 10 cmake --build "$dir/build-qtbase" --parallel "$jobs"
    cmake --install "$dir/build-qtbase" >/dev/null
    rm -rf "$dir/build-qtbase" "$source"
    ;;
*)
    echo "usage: build-deps.sh qt|expat DIR" >&2
    exit 2
    ;;
esac
