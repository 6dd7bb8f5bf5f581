#!/usr/bin/env bash
# Builds Tarnwick and what goes with it; installs missing Debian packages first.
#   ./build.sh run            build and start Tarnwick
#   ./build.sh test           build and run every test (offscreen, no display needed), the real-server ones included
#   ./build.sh sanitize       the same tests built with AddressSanitizer and UBSan
#   ./build.sh bench          build and run the benchmarks
#   ./build.sh realtest       build, start a real MOO server (../shared/moo-server), run only the real-server tests
#   ./build.sh soak [MINUTES] [SEED]  build, start each real MOO server, run the soak (a random programming day) MINUTES (10) on each
#   ./build.sh fuzz [SECONDS] build the libFuzzer targets with clang and run each for SECONDS (default 60)
#   ./build.sh package        build the Debian package build/tarnwick_<version>_<arch>.deb
#   ./build.sh icons          redraw the icon's PNG sizes from its SVG
set -euo pipefail
cd "$(dirname "$0")"
here=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)

packages=(cmake ninja-build g++ pkg-config qt6-base-dev libsodium-dev libgit2-dev libssl-dev openssl git libgtest-dev libgmock-dev
          libbenchmark-dev fonts-dejavu-core fonts-liberation
          desktop-file-utils appstream dpkg-dev)
case "${1:-}" in
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  icons) packages+=(librsvg2-bin) ;;
esac

# The real MOO servers live beside the repository on the machines that have them.
moo_server=$(cd "$here/.." && pwd)/shared/moo-server/run-server
toast_server=$(cd "$here/.." && pwd)/shared/moo-server/run-toast
case "${1:-}" in
  test|realtest|soak)
    if [ -x "$moo_server" ]; then packages+=(build-essential bison gperf); fi
    if [ -x "$toast_server" ]; then
      packages+=(build-essential bison gperf cmake perl nettle-dev libargon2-dev libssl-dev openssl
                 libpcre3-dev libsqlite3-dev libcurl4-openssl-dev libaspell-dev)
    fi
    ;;
esac

install_missing() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  echo "Installing: ${missing[*]}"
  $sudo apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

configure_and_build() { # dir, cmake options...
  local dir=$1; shift
  cmake -S "$here" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

run_tests() { # dir; the real-server suite (label "real") needs a server and runs in realtest
  QT_QPA_PLATFORM=offscreen ctest --test-dir "$1" --output-on-failure -j "$jobs" -LE real
}

# A port nothing listens on, from a range clear of the usual MOO ports.
free_port() {
  local port _
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 20000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return 0; }
  done
  echo "build.sh: no free port found" >&2
  return 1
}

# Starts each real MOO server (LambdaMOO in build/moo-server, ToastStunt with a
# TLS listener in build/toast-server), runs the real-server suite against it,
# and stops the servers whatever happens (failure, Ctrl+C).
started_servers=()
stop_servers() {
  local entry script dir pid
  for entry in "${started_servers[@]}"; do
    script=${entry%%|*}; dir=${entry#*|}
    pid=""
    [ -f "$dir/moo.pid" ] && pid=$(cat "$dir/moo.pid")
    "$script" stop "$dir" >/dev/null 2>&1 || true
    # The server writes its final database before it exits; wait for that.
    if [ -n "$pid" ]; then
      for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    fi
  done
  started_servers=()
}
real_suite() { # name, run script, dir, with a TLS port (yes/no)
  local name=$1 script=$2 dir=$3 tls=$4 port tlsport="" started
  if [ ! -x "$script" ]; then
    echo "Real-server tests ($name) skipped: no ../shared/moo-server/$(basename "$script") beside this repository."
    return 0
  fi
  port=$(free_port)
  [ "$tls" = yes ] && tlsport=$(free_port)
  echo "Starting $name on 127.0.0.1:$port${tlsport:+ (TLS $tlsport)} (the first start builds it)"
  started_servers+=("$script|$dir")
  # shellcheck disable=SC2086
  "$script" start "$dir" "$port" $tlsport >/dev/null
  started=$SECONDS
  export QT_QPA_PLATFORM=offscreen TARNWICK_MOO_TLS=${tlsport:+127.0.0.1:$tlsport}
  export TARNWICK_MOO_CERT=${tlsport:+$dir/run-$port/cert.pem}
  # --foreground: Ctrl+C reaches the tests too (timeout would otherwise put them in a group of their own).
  timeout --foreground 900 build/tests/real/test_real --server="127.0.0.1:$port" --gtest_filter='-RealRestartTest.*'
  # Last, on their own: these stop the server and start a fresh one.
  TARNWICK_MOO_RESTART="$script|$dir|$port|$tlsport" \
    timeout --foreground 600 build/tests/real/test_real --server="127.0.0.1:$port" --gtest_filter='RealRestartTest.*'
  echo "Real-server tests against $name took $((SECONDS - started)) s"
  stop_servers
}
# The soak (tests/real/soak): the window against a fresh server for MINUTES,
# driven at random by a seed; its action log and the window's data stay in build/soak/NAME.
soak_suite() { # name, run script, dir, minutes, seed (empty: a new one)
  local name=$1 script=$2 dir=$3 minutes=$4 seed=$5 port started rc=0
  if [ ! -x "$script" ]; then
    echo "Soak ($name) skipped: no ../shared/moo-server/$(basename "$script") beside this repository."
    return 0
  fi
  port=$(free_port)
  echo "Starting $name on 127.0.0.1:$port for a soak of $minutes minutes"
  started_servers+=("$script|$dir")
  "$script" start "$dir" "$port" >/dev/null
  started=$SECONDS
  rm -rf "$here/build/soak/$name"
  timeout --foreground $((${minutes%.*} * 60 + 600)) build/tests/real/soak/tarnwick_soak --server="127.0.0.1:$port" \
    --minutes="$minutes" --name="$name" --work="$here/build/soak/$name" ${seed:+--seed="$seed"} || rc=$?
  echo "Soak against $name took $((SECONDS - started)) s"
  stop_servers
  return "$rc"
}
soak_tests() { # minutes, seed
  local rc=0
  soak_suite LambdaMOO "$moo_server" "$here/build/moo-server" "$1" "${2:-}" || rc=1
  soak_suite ToastStunt "$toast_server" "$here/build/toast-server" "$1" "${2:-}" || rc=1
  return "$rc"
}
real_tests() {
  trap stop_servers EXIT
  trap 'exit 130' INT TERM
  real_suite LambdaMOO "$moo_server" "$here/build/moo-server" no
  real_suite ToastStunt "$toast_server" "$here/build/toast-server" yes
  # A short soak on each after the suites: two minutes apiece, with seeds
  # that have passed (timing still varies); ./build.sh soak draws new ones.
  local rc=0
  soak_suite LambdaMOO "$moo_server" "$here/build/moo-server" 2 36055 || rc=1
  soak_suite ToastStunt "$toast_server" "$here/build/toast-server" 2 547697 || rc=1
  return "$rc"
}

install_missing "${packages[@]}"

case "${1:-}" in
  run)
    configure_and_build build
    exec build/src/tarnwick
    ;;
  test)
    configure_and_build build
    run_tests build
    real_tests
    ;;
  sanitize)
    configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON -DTARNWICK_BENCH=OFF
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
    export LSAN_OPTIONS="suppressions=$here/.ci/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    run_tests build-asan
    ;;
  realtest)
    configure_and_build build
    real_tests
    ;;
  soak)
    configure_and_build build
    trap stop_servers EXIT
    trap 'exit 130' INT TERM
    soak_tests "${2:-10}" "${3:-}"
    ;;
  bench)
    configure_and_build build -DCMAKE_BUILD_TYPE=Release
    for b in build/bench/bench_*; do
      [ -x "$b" ] || continue
      echo "== $b"; QT_QPA_PLATFORM=offscreen "$b"
    done
    ;;
  fuzz)
    seconds=${2:-60}
    targets=$(for s in fuzz/fuzz_*.cpp; do basename "$s" .cpp; done)
    CC=clang CXX=clang++ cmake -S "$here" -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_FUZZ=ON >/dev/null
    # shellcheck disable=SC2086
    cmake --build build-fuzz -j "$jobs" --target $targets
    for name in $targets; do
      corpus=build-fuzz/corpus/$name
      mkdir -p "$corpus"
      seeds=fuzz/seeds/$name
      echo "== $name for ${seconds}s"
      build-fuzz/fuzz/"$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 "$corpus" $( [ -d "$seeds" ] && echo "$seeds" )
    done
    ;;
  package)
    configure_and_build build
    (cd build && cpack)
    ;;
  icons)
    data/icons/render-icons.sh
    ;;
  *)
    sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'
    exit 2
    ;;
esac
