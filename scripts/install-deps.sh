#!/usr/bin/env bash
# Installs the Debian packages listed in scripts/debian-packages.txt that are missing. Idempotent:
# does nothing when every package is already installed. Installing needs root: as root apt-get
# runs directly, otherwise through sudo; with neither it says what to do and fails.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
list="$here/debian-packages.txt"

# One package per line; blank lines and comments are skipped.
mapfile -t wanted < <(sed -e 's/#.*//' -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' "$list" | grep -v '^$' || true)
# One query for the whole list: a query per package made every run of the scripts slow.
installed=$(dpkg-query -W -f='${Package}:${Status}\n' "${wanted[@]}" 2>/dev/null | sed -n 's/:install ok installed$//p' |
    sed 's/:.*//' || true)
missing=()
for p in "${wanted[@]}"; do
    if ! grep -qxF "${p%%:*}" <<<"$installed"; then
        missing+=("$p")
    fi
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if ! command -v apt-get >/dev/null 2>&1; then
    echo "install-deps.sh: apt-get not found; this script needs Debian 12 (or a derivative)." >&2
    echo "Install these packages by other means: ${missing[*]}" >&2
    exit 1
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    cat >&2 <<EOF
install-deps.sh: these packages are missing: ${missing[*]}
Installing them needs root, and this user is not root and sudo is not installed. Either:
  - run this script as root, e.g.  su -c '$here/install-deps.sh'
  - or install sudo (as root: apt-get install sudo), allow this user to use it, and run it again
  - or install the packages yourself as root:
      apt-get update && apt-get install -y --no-install-recommends ${missing[*]}
EOF
    exit 1
fi

echo "Installing: ${missing[*]}"
# Through env, because sudo drops the caller's environment.
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
