#!/usr/bin/env bash
# Builds everything and runs every test: the unit and run-level tests, the
# tests of the built program, and the fuzz target over its seed corpus.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh" build-essential cmake libgtest-dev clang libclang-rt-14-dev \
    libfltk1.3-dev xvfb xdotool imagemagick acl attr patch \
    twm xfonts-base x11-utils fonts-liberation2 desktop-file-utils dpkg-dev lintian
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVRA_TESTS=ON >/dev/null
cmake --build "$top/build" -j"$(nproc)"
cd "$top/build"
ctest --output-on-failure -j"$(nproc)"
