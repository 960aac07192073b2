#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# As root it installs them; otherwise it prints the exact command and stops.
set -euo pipefail

build=(cmake g++ make pkg-config libsdl2-dev libgl-dev libglu1-mesa-dev libgtest-dev
       libgmock-dev libbenchmark-dev libstb-dev libgles-dev libegl-dev
       libpng-dev libjpeg62-turbo-dev zlib1g-dev)
test=(xvfb xauth xdotool x11-utils xfonts-base imagemagick python3 python3-pil
      libgl1-mesa-dri libegl-mesa0 apitrace apitrace-tracers clang libclang-rt-14-dev
      util-linux mount)
windows=(mingw-w64 wine wine32 libgl1-mesa-dri:i386 libglx-mesa0:i386 libglu1-mesa:i386)
web=(emscripten node-acorn chromium python3-websocket python3-pil python3-brotli firefox-esr)
bench=(valgrind)
# The combiner layer for 32-bit programs (build-i386) and the era-style test program in 32 bits.
i386=(g++-multilib libgtest-dev:i386 libx11-dev:i386 libgl-dev:i386 libgl1-mesa-dri:i386
      libglx-mesa0:i386)

groups=("${@:-build test}")
wanted=()
for group in ${groups[*]}; do
    case "$group" in
    build) wanted+=("${build[@]}") ;;
    test) wanted+=("${test[@]}") ;;
    windows) wanted+=("${windows[@]}") ;;
    web) wanted+=("${web[@]}") ;;
    bench) wanted+=("${bench[@]}") ;;
    i386) wanted+=("${i386[@]}") ;;
    *) echo "install-deps: unknown group '$group' (build, test, windows, web, bench, i386)" >&2; exit 2 ;;
    esac
done

missing=()
for package in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
# The web build's and its tests' npm packages (tools/web: its lock file pins them), once npm
# is there.
npm_tools() {
    case " ${groups[*]} " in *" web "*) ;; *) return 0 ;; esac
    local tools
    tools="$(cd "$(dirname "$0")/.." && pwd)/tools/web"
    if [ ! -f "$tools/node_modules/.package-lock.json" ] ||
       [ "$tools/package-lock.json" -nt "$tools/node_modules/.package-lock.json" ]; then
        if ! command -v npm >/dev/null; then
            echo "install-deps: npm is needed for tools/web (Debian: apt-get install npm)" >&2
            exit 1
        fi
        echo "Installing the npm packages of tools/web"
        npm ci --prefix "$tools" --no-audit --no-fund --loglevel=error >/dev/null
    fi
}
if [ ${#missing[@]} -eq 0 ]; then
    npm_tools
    exit 0
fi

needs_i386=false
for package in "${missing[@]}"; do
    case "$package" in *:i386 | wine32) needs_i386=true ;; esac
done

if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    if $needs_i386 && ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "Run: sudo dpkg --add-architecture i386 && sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    else
        echo "Run: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    fi
    exit 1
fi

if $needs_i386 && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=900 update -qq
apt-get -o DPkg::Lock::Timeout=900 install -y -qq "${missing[@]}" >/dev/null
npm_tools
