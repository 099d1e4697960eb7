#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer in ./build-asan
# (Debug) and runs the whole test suite there. For developers before closing a large change;
# CI does not run it, as it doubles the build.
#   scripts/sanitize.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
if [ ! -f build-asan/build.ninja ]; then
    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
        -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
        -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
fi
start=$(date +%s)
cmake --build build-asan -j "$(nproc)"
echo "build: $(( $(date +%s) - start )) s wall"
# Any report fails the test that caused it. Leak checking is off: Qt, fontconfig and D-Bus keep
# process-lifetime allocations that would drown our own.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build-asan
status=0
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" -LE 'chromium|xcb' "$@" || status=$?
# Tests on the X11 platform (label "xcb") start libxkbcommon-x11, which copies names out of X server replies
# with strndup; the strict string check then reads past the reply's end. Only that check is off for them.
ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0" \
    ctest --output-on-failure -L xcb "$@" || status=$?
# Tests that load the web engine (label "chromium") run Chromium's own code, which frees some of its
# objects through a base of another size; ASan's sized-delete check fires inside it with no frame of
# ours. That one check is off for them; everything else still stops them.
ASAN_OPTIONS="$ASAN_OPTIONS:new_delete_type_mismatch=0" \
    QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$(nproc)" -L chromium "$@" || status=$?
exit "$status"
