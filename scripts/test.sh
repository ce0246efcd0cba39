#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test through CTest: once in a
# normal build, once under AddressSanitizer (leak checking on) and UndefinedBehaviorSanitizer.
# The second pass runs even when the first one failed; the script fails at the end if either did.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/packages.sh test
jobs=$(nproc)
failed=()

if cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUEMARK_WARNINGS_AS_ERRORS=ON >/dev/null &&
   cmake --build build/test -j "$jobs" &&
   ctest --test-dir build/test --output-on-failure -j "$jobs"; then :; else
  failed+=("the normal pass")
fi

# A leak fails the test whose process it is in at exit; the Xvfb tests hand these options on to
# the program they start and fail on its exit status.
if cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCUEMARK_SANITIZE=ON -DCUEMARK_WARNINGS_AS_ERRORS=ON >/dev/null &&
   cmake --build build/sanitize -j "$jobs" &&
   ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     ctest --test-dir build/sanitize --output-on-failure -j "$jobs"; then :; else
  failed+=("the sanitizer pass")
fi

if [ ${#failed[@]} -ne 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "Every test passed, in both passes."
