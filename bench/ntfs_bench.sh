#!/bin/bash
# Makes the NTFS benchmark images once in BUILD/bench-data (mkntfs and the
# libntfs-3g fill tool of the test build) and runs bench_ntfs on them:
#   million.img  1,000,000 empty files in 1,000 folders
#   scan.img     a 1 GiB volume holding 4,000 files of 200 KiB
#   packed.img   1,000 files in a compressed folder
# Usage: bench/ntfs_bench.sh [BUILD]   (default: build)
set -euo pipefail
build="${1:-build}"
fill="$build/tests/ntfs_fill"
bench="$build/bench/bench_ntfs"
data="$build/bench-data"
mkdir -p "$data"
make_image() {  # name size commands...
    local img="$data/$1"
    [ -f "$img" ] && return 0
    truncate -s "$2" "$img.tmp"
    mkntfs -F -Q -q -s 512 -c 4096 "$img.tmp" >/dev/null 2>&1
    shift 2
    printf '%s\n' "$@" | "$fill" "$img.tmp"
    mv "$img.tmp" "$img"
}
head -c 204800 /dev/urandom > "$data/rand.bin"
python3 -c "import sys; sys.stdout.write(('a line of text that compresses well, over and over\\n' * 3000)[:131072])" > "$data/text.txt"
make_image million.img 3G "many 1000000 1000"
scan_cmds=("mkdir /d")
for i in $(seq 1 4000); do scan_cmds+=("copy $data/rand.bin /d/f$i.bin"); done
make_image scan.img 1G "${scan_cmds[@]}"
packed_cmds=("compressdir /p")
for i in $(seq 1 1000); do packed_cmds+=("copy $data/text.txt /p/t$i.txt"); done
make_image packed.img 512M "${packed_cmds[@]}"
"$bench" tree "$data/million.img"
"$bench" scan "$data/scan.img"
"$bench" save "$data/packed.img"
