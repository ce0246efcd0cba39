#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test through CTest: once in a
# normal build (and once more pinned to two cores on a bigger machine), once under
# AddressSanitizer (leak checking on) and UndefinedBehaviorSanitizer, and the tests that run the
# program's own threads (label "threads") once more under ThreadSanitizer; last the fuzz target of the list and log files runs for a minute. Each pass runs
# even when an earlier one failed; the script fails at the end if any did.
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

# A fault that shows only on few cores (a thread that falls behind, an order of events that a
# busy machine brings) is caught on a big machine too: the normal pass's tests run once more
# pinned to two cores.
if [ "$jobs" -gt 2 ] && [ -f build/test/CTestTestfile.cmake ]; then
  if taskset -c 0,1 ctest --test-dir build/test --output-on-failure -j 2; then :; else
    failed+=("the normal pass on two cores")
  fi
fi

# A leak fails the test whose process it is in at exit; the Xvfb tests hand these options on to
# the program they start and fail on its exit status.
if cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCUEMARK_SANITIZE=ON -DCUEMARK_WARNINGS_AS_ERRORS=ON >/dev/null &&
   cmake --build build/sanitize -j "$jobs" &&
   ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
     ctest --test-dir build/sanitize --output-on-failure -j "$jobs"; then :; else
  failed+=("the sanitizer pass")
fi

# Only the test programs labelled "threads" are built and run. A race report fails its test
# (exit status 66). ignore_noninstrumented_modules leaves out the memory accesses that libmpv,
# FFmpeg and Qt, which are not built with ThreadSanitizer, make through the functions it watches
# (memcpy, free): their own threads synchronise through atomics it cannot see; tests/tsan.supp
# says why and holds what else is not ours. A QProcess child shares the memory of the test (as
# with vfork) and leaves ThreadSanitizer believing that the test itself has forked, after which
# it misses every lock the test takes: the video fixtures start ffmpeg through posix_spawn under
# ThreadSanitizer, the videos a test derives from them come from the normal pass, and the cases
# that start ffmpeg themselves (SamePictureBothWays), or that decode a thousand frames to reach
# a bound (ABackwardStepFarFromAnyKeyframe), are left out. setarch -R turns address-space
# randomisation off: with the random bits of newer kernels ThreadSanitizer finds memory where it
# expects none and stops.
tsan_options="suppressions=$PWD/tests/tsan.supp:ignore_noninstrumented_modules=1:halt_on_error=1:second_deadlock_stack=1"
makes_own_video='ABackwardStepFarFromAnyKeyframe|SamePictureBothWays'
if cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCUEMARK_TSAN=ON -DCUEMARK_WARNINGS_AS_ERRORS=ON >/dev/null &&
   cmake --build build/tsan -j "$jobs" --target thread_tests &&
   { [ ! -d build/test/video_fixtures_v1 ] || cp -rn build/test/video_fixtures_v1 build/tsan/; } &&
   TSAN_OPTIONS="$tsan_options" setarch "$(uname -m)" -R \
     ctest --test-dir build/tsan -L threads -E "$makes_own_video" --output-on-failure -j "$jobs"; then :; else
  failed+=("the thread sanitizer pass")
fi

# The fuzz target of the list and log files (tests/logger/fuzz) reads random bytes as both for a
# minute, built with clang's libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer. It
# starts from tests/logger/fuzz/seeds and from the corpus of earlier runs in build/logger-fuzz,
# which grows there. A broken promise (an abort), a sanitizer report, an input that takes more
# than 10 s or 2 GB fails the pass: the fuzzer's seed and its report are printed (the whole log
# is build/logger-fuzz/run.log), and the input that did it is kept in build/logger-fuzz/crashes/
# (`build/logger-fuzz/logger_text_fuzz <that file>` runs it again).
fuzz=build/logger-fuzz
if cmake -S tests/logger/fuzz -B "$fuzz" -G Ninja -DCMAKE_CXX_COMPILER=clang++ >/dev/null &&
   cmake --build "$fuzz" -j "$jobs" &&
   mkdir -p "$fuzz/corpus" "$fuzz/crashes" &&
   { "$fuzz/logger_text_fuzz" -max_total_time=60 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$fuzz/crashes/" \
       "$fuzz/corpus" tests/logger/fuzz/seeds >"$fuzz/run.log" 2>&1 ||
     { { grep -m 1 '^INFO: Seed:' "$fuzz/run.log"
         sed -n '/^Broken promise:\|ERROR:\|runtime error:/,$p' "$fuzz/run.log" | grep . ||
           tail -n 20 "$fuzz/run.log"; } >&2
       false; }; }; then
  tail -n 1 "$fuzz/run.log"
else
  failed+=("the fuzz pass")
fi

if [ ${#failed[@]} -ne 0 ]; then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "Every test passed, in every pass."
