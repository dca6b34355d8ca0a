#!/usr/bin/env bash
# Installs what the benchmark needs beyond the build: hyperfine to time the
# commands and GNU time for their peak memory, from Debian's packages.
set -euo pipefail
missing=()
for package in hyperfine time python3; do
  dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
