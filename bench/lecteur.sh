#!/usr/bin/env bash
# Player benchmark (50,000 channels) in chromium against the built program.
# Usage: bench/lecteur.sh [zapping]   (after ./scripts/lancer.sh or a build with npm ci)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
exec node bench/lecteur.mjs "$@"
