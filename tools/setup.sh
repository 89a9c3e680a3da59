#!/bin/sh
# Installs what the build needs when the machine lacks it (Debian packages).
set -e
need=""
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v ninja >/dev/null 2>&1 || need="$need ninja-build"
command -v g++ >/dev/null 2>&1 || need="$need g++"
command -v clang++ >/dev/null 2>&1 || need="$need clang"
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need="$need libclang-rt-dev"
[ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
[ -f /usr/include/benchmark/benchmark.h ] || need="$need libbenchmark-dev"
[ -f /usr/include/nlohmann/json.hpp ] || need="$need nlohmann-json3-dev"
# The manual page tests render the pages with groff and check them with mandoc.
command -v groff >/dev/null 2>&1 || need="$need groff-base"
command -v mandoc >/dev/null 2>&1 || need="$need mandoc"
command -v man >/dev/null 2>&1 || need="$need man-db"
if [ -n "$need" ]; then
  echo "installing:$need"
  SUDO=""
  [ "$(id -u)" = 0 ] || SUDO=sudo
  # No question may wait for an answer: CI runs without standard input.
  $SUDO apt-get update -qq </dev/null
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $need </dev/null
fi
