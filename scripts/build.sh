#!/usr/bin/env bash
# Configures and builds one preset (release unless given): scripts/build.sh [preset]
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-release}"
cmake --preset "$preset" -DQUILLMERE_WERROR="${QUILLMERE_WERROR:-OFF}" >/dev/null
cmake --build --preset "$preset" --parallel "$(nproc)"
