#!/usr/bin/env bash
# default_target.sh BUILD_DIR: the default target (./vorn run, ./vorn image)
# builds what a boot needs and nothing of the tests: none of its inputs lies
# under tests/, and none of its commands writes into the build's tests/. A
# test target left in it costs every fresh ./vorn run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
commands=$(ninja -C "$1" -t commands all)
sources=$(ninja -C "$1" -t inputs all | grep -E "^($ROOT/)?tests/" || true)
outputs=$(grep -oE " -o tests/[^ ]*" <<<"$commands" || true)
if [ -n "$sources$outputs" ]; then
    echo "default_target: the default target builds for the tests:" >&2
    printf '%s\n%s\n' "$sources" "$outputs" | grep -v '^$' | head -n 20 >&2
    exit 1
fi
echo "default_target: $(wc -l <<<"$commands") commands, none for the tests"
