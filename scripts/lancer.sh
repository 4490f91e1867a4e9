#!/usr/bin/env bash
# Installs what is missing, builds, then starts the program (arguments passed through).
source "$(dirname "${BASH_SOURCE[0]}")/commun.sh"
installer_paquets programme
construire -DKOVA_TESTS=OFF -DKOVA_BENCH=OFF
exec build/kova-iptv "$@"
