#!/bin/bash
# A data folder past the classic ZIP limits: a 4.5 GiB database file (zeros,
# sparse, so the archive stays small) beside a few ordinary files.
# `Vozidir 7384` backs it up; the archive must pass `unzip -t`, `7zz t` and
# Python's zipfile with the password and list its sizes in `corvelzip l`;
# then the data folder is spoilt (the big file cut, a file deleted) and
# `Restorekeep` (three presses) must put it back byte for byte. Prints exit
# status, wall time and peak memory (goal: under 32 MB) of both programs and
# the archive's size; exits 1 when a check fails.
#
# It writes about 5 GB (the restored file is no longer sparse) and takes a few
# minutes, so it runs only with ZELVORA_LARGE=1.
#
# Usage: ZELVORA_LARGE=1 bench/run_large_bench.sh BUILD_DIR
# TMPDIR: where the drive is made.
set -eu
build=$(cd "${1:?usage: ZELVORA_LARGE=1 run_large_bench.sh BUILD_DIR}" && pwd)
if [ "${ZELVORA_LARGE:-}" != 1 ]; then
  echo "skipped: set ZELVORA_LARGE=1 to run (writes about 5 GB)"
  exit 0
fi
password=735296482913572
big_size=$((4608 * 1024 * 1024))  # 4.5 GiB
for tool in unzip 7zz python3 cmp /usr/bin/time; do
  command -v "$tool" > /dev/null || { echo "needs $tool" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/zelvora-large-XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# The suite on a drive C: of its own, with a stand-in `net` that only records.
drive=$work/drive
data=$drive/Zelvora/Data
mkdir -p "$data" "$drive/bin" "$work/orig"
truncate -s "$big_size" "$work/orig/ZelvoraDB.mdf"
head -c 3000000 /dev/urandom > "$work/orig/resimler.bin"
seq 1 200000 > "$work/orig/ZelvoraDB_log.ldf"
printf 'ayarlar\r\n' > "$work/orig/ayar.ini"
cp -r --sparse=always "$work/orig/." "$data/"
printf '#!/bin/sh\necho "net $*" >> "%s/net.log"\n' "$drive" > "$drive/bin/net"
chmod +x "$drive/bin/net"
printf 'press sButton2\npress sButton2\npress sButton2\n' > "$work/presses"
env=(env ZELVORA_UI=headless ZELVORA_CLOCK=virtual "ZELVORA_DRIVE_C=$drive"
     "PATH=$drive/bin:$PATH")

# Runs a program under /usr/bin/time -v; prints "exit wall-s peak-KB".
measure() {
  local name=$1 stdin=$2
  shift 2
  local status=0
  (cd "$drive" && /usr/bin/time -v -o "$work/$name.time" "$@" < "$stdin" > "$work/$name.out" 2>&1) ||
    status=$?
  local wall peak
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/$name.time")
  peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/$name.time")
  printf '%-12s exit %d  wall %s  peak %s KB (%s MB)\n' "$name" "$status" "$wall" "$peak" \
    "$(awk -v kb="$peak" 'BEGIN {printf "%.1f", kb / 1024}')"
  if [ "$status" -ne 0 ]; then
    fail "$name exited with $status"
    cat "$work/$name.out"
  fi
  if [ "$peak" -ge $((32 * 1024)) ]; then fail "$name peak memory $peak KB is not under 32 MB"; fi
}

measure backup /dev/null "${env[@]}" "$build/backup/Vozidir" 7384
archive=$(find "$drive/Zelvora/Yedek" -maxdepth 1 -name '*.zip' | head -n 1)
[ -n "$archive" ] || { fail "no archive written"; exit 1; }
echo "archive      $(stat -c %s "$archive") bytes for $((big_size + $(stat -c %s "$work/orig/resimler.bin") + $(stat -c %s "$work/orig/ZelvoraDB_log.ldf") + 9)) bytes of data"

"$build/tools/corvelzip" l "$archive" | tee "$work/list.out" | sed 's/^/  /'
grep -q "^ *$big_size .*Zelvora/Data/ZelvoraDB.mdf$" "$work/list.out" ||
  fail "corvelzip l does not list ZelvoraDB.mdf with $big_size bytes"

start=$SECONDS
unzip -t -P "$password" "$archive" > "$work/unzip.out" 2>&1 || true
grep -q "No errors detected" "$work/unzip.out" || { fail "unzip -t"; cat "$work/unzip.out"; }
echo "unzip -t     $((SECONDS - start)) s: $(tail -n 1 "$work/unzip.out")"
start=$SECONDS
7zz t "-p$password" "$archive" > "$work/7zz.out" 2>&1 || true
grep -q "Everything is Ok" "$work/7zz.out" || { fail "7zz t"; cat "$work/7zz.out"; }
echo "7zz t        $((SECONDS - start)) s: $(grep -c '' "$work/7zz.out") lines, Everything is Ok"
start=$SECONDS
python3 - "$archive" "$password" > "$work/python.out" 2>&1 <<'PY' || { fail "python zipfile"; cat "$work/python.out"; }
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    z.setpassword(sys.argv[2].encode())
    bad = z.testzip()
    if bad is not None:
        sys.exit("bad entry " + bad)
    print("ok", len(z.namelist()), "entries,", sum(i.file_size for i in z.infolist()), "bytes")
PY
echo "python       $((SECONDS - start)) s: $(cat "$work/python.out")"

# Last night's backup: the safety archive then has a minute of its own.
mv "$archive" "$drive/Zelvora/Yedek/202001021530.zip"
truncate -s 1000 "$data/ZelvoraDB.mdf"
rm "$data/ayar.ini"
measure restore "$work/presses" "${env[@]}" "$build/restore/Restorekeep"
grep -q "Geri yükleme başarıyla tamamlandı" "$work/restore.out" ||
  fail "the restore did not end with the success text"
for file in "$work/orig"/*; do
  cmp -s "$file" "$data/$(basename "$file")" || fail "$(basename "$file") is not restored byte for byte"
done
echo "restore      data folder compared with the originals: $([ $failed -eq 0 ] && echo identical || echo DIFFERENT)"
exit $failed
