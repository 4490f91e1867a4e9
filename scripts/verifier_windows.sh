#!/usr/bin/env bash
# Syntax check of every source a Windows build compiles, with MinGW-w64:
# nothing here can build for Windows, but this catches what only a Windows
# compiler would refuse (header order, missing library functions). Boost,
# OpenSSL and FLTK headers are made visible without the Linux system headers.
set -euo pipefail
RACINE="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$RACINE"

CXX=x86_64-w64-mingw32-g++-posix
ENTETES=build-windows/entetes
rm -rf "$ENTETES"
mkdir -p "$ENTETES/openssl"
ln -s /usr/include/boost "$ENTETES/boost"
ln -s /usr/include/FL "$ENTETES/FL"
# The guide's C libraries: SQLite, expat, zlib.
for f in /usr/include/sqlite3.h /usr/include/expat.h /usr/include/expat_external.h \
         /usr/include/zlib.h /usr/include/zconf.h; do
  ln -s "$f" "$ENTETES/"
done
# OpenSSL's configuration headers live in the multiarch folder.
for f in /usr/include/openssl/* /usr/include/x86_64-linux-gnu/openssl/*; do
  ln -sf "$f" "$ENTETES/openssl/"
done

# Includes read "module/file.hpp": one root holding a link to every module
# (the Linux build checks which module may include which).
MODULES=(app base channels enregistreur guide hls http sqlite text upstream window wire)
mkdir -p "$ENTETES/couches"
for m in "${MODULES[@]}"; do ln -s "$RACINE/$m" "$ENTETES/couches/$m"; done

# The sources of the program; the files of other systems are left out as
# CMakeLists.txt does on Windows.
mapfile -t SOURCES < <(
  find "${MODULES[@]}" -name '*.cpp' \
    ! -name '*_posix.cpp' ! -name '*_linux.cpp' ! -name '*_macos.cpp' | sort)

echo "== Vérification Windows (MinGW-w64, syntaxe seulement) : ${#SOURCES[@]} sources =="
# Two at a time, as every build here; each failing source is named.
printf '%s\n' "${SOURCES[@]}" | xargs -P2 -n1 sh -c '
  "$0" -std=c++20 -fsyntax-only -Wall -Wextra -D_WIN32_WINNT=0x0A00 -DWIN32 \
    -DBOOST_ASIO_NO_DEPRECATED -I"$1/couches" -isystem "$1" "$2" || { echo "ÉCHEC : $2" >&2; exit 1; }
' "$CXX" "$ENTETES"
