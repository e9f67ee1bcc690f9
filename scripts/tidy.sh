#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) on the src/ .cpp files changed since BASE and fails
# on any finding:  scripts/tidy.sh [BASE]
#
# BASE is a commit. Without it, BASE is where this branch left the main line: the merge-base of
# HEAD with origin/main, else with main. When HEAD is on the main line itself (as in CI, which
# checks out main alone), there is no branch to compare, so the files changed by the last commit
# are checked (BASE = HEAD~1). With no history to compare against, or BASE "all", every src/ .cpp
# is checked. A changed header brings in the .cpp of the same name beside it; headers are checked
# through the files that include them.
#
# Needs build/release/compile_commands.json (scripts/build.sh release writes it). Files the build
# does not compile (the Qt parts in a build without Qt) are skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
database=build/release
if [ ! -f "$database/compile_commands.json" ]; then
  echo "tidy: $database/compile_commands.json is missing; run scripts/build.sh release first" >&2
  exit 2
fi

base="${1:-}"
if [ -z "$base" ]; then
  for mainline in origin/main main; do
    if git rev-parse -q --verify "$mainline^{commit}" >/dev/null; then
      base=$(git merge-base HEAD "$mainline" || true)
      [ -n "$base" ] && break
    fi
  done
  if [ -n "$base" ] && [ "$base" = "$(git rev-parse HEAD)" ]; then
    base=$(git rev-parse -q --verify 'HEAD~1^{commit}' || true)
  fi
  [ -n "$base" ] || base=all
fi

if [ "$base" = all ]; then
  echo "tidy: every src/ file"
  mapfile -t files < <(git ls-files 'src/*.cpp')
else
  echo "tidy: src/ files changed since $(git rev-parse --short "$base")"
  mapfile -t changed < <(git diff --name-only --diff-filter=d "$base" -- 'src/*.cpp' 'src/*.h')
  files=()
  for f in "${changed[@]}"; do
    case "$f" in
      *.h) f="${f%.h}.cpp" ;;
    esac
    if [ -f "$f" ]; then
      files+=("$f")
    fi
  done
  if [ ${#files[@]} -gt 0 ]; then
    mapfile -t files < <(printf '%s\n' "${files[@]}" | sort -u)
  fi
fi

checked=()
for f in "${files[@]}"; do
  if grep -qF "\"file\": \"$PWD/$f\"" "$database/compile_commands.json"; then
    checked+=("$f")
  else
    echo "tidy: $f is not in this build; skipped"
  fi
done
if [ ${#checked[@]} -eq 0 ]; then
  echo "tidy: nothing to check"
  exit 0
fi

echo "tidy: checking ${#checked[@]} file(s)"
# The build's commands force-include GCC precompiled headers (cmake_pch.hxx), which clang cannot
# read; every file includes its headers itself, so clang-tidy gets the commands without them.
commands=$(mktemp -d)
trap 'rm -rf "$commands"' EXIT
sed -E 's# -include [^ ]*/cmake_pch\.hxx##g' "$database/compile_commands.json" \
  >"$commands/compile_commands.json"
# One clang-tidy per file, as many at once as there are cores; the "N warnings generated" lines
# count the suppressed warnings of system headers and say nothing.
status=0
printf '%s\n' "${checked[@]}" |
  xargs -P "$(nproc)" -I{} clang-tidy -p "$commands" --quiet {} 2> >(grep -v ' warnings\? generated\.$' >&2) ||
  status=$?
if [ "$status" -ne 0 ]; then
  echo "tidy: findings above (fix them, or NOLINT(check) with the reason where a finding is wrong)" >&2
  exit 1
fi
echo "tidy: no findings"
