#!/usr/bin/env bash
set -euo pipefail
build=$1 source=$2 scratch=$3
rm -rf "$scratch"
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
test -f "$scratch/prefix/include/zlbarchive/ZLIBArchive.h"
test -f "$scratch/prefix/share/applications/velmora-restore.desktop" || [ ! -e "$build/app" ]
cmake -S "$source" -B "$scratch/build" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/build" >/dev/null
"$scratch/build/consumer" "$scratch/made.org"
