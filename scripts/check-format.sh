#!/usr/bin/env bash
# Checks that every C/C++ source of the tree is laid out as .clang-format says, with Debian's
# clang-format (one version, so the check gives the same answer on every machine).
# Usage: scripts/check-format.sh          report files that differ; fails if any does
#        scripts/check-format.sh --fix    format those files in place
set -euo pipefail
cd "$(dirname "$0")/.."

expected_major=14 # Debian 12's clang-format

mode=check
case "${1-}" in
    "") ;;
    --fix) mode=fix ;;
    *)
        echo "usage: scripts/check-format.sh [--fix]" >&2
        exit 2
        ;;
esac

if ! command -v clang-format >/dev/null; then
    echo "check-format: clang-format not found; scripts/install-deps.sh installs it" >&2
    exit 1
fi
version=$(clang-format --version)
if [[ ! $version =~ version\ ${expected_major}\. ]]; then
    echo "check-format: need clang-format ${expected_major}, found: ${version}" >&2
    exit 1
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
if [ ${#files[@]} -eq 0 ]; then
    echo "check-format: no C/C++ sources listed by git in $(pwd)" >&2
    exit 1
fi

if [ "$mode" = fix ]; then
    clang-format -i --style=file "${files[@]}"
    echo "check-format: formatted ${#files[@]} files"
elif clang-format --dry-run -Werror --style=file "${files[@]}"; then
    echo "check-format: ${#files[@]} files match .clang-format"
else
    echo "check-format: the files above differ from .clang-format; scripts/check-format.sh --fix formats them" >&2
    exit 1
fi
