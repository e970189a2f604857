#!/bin/bash
# Many small files: for each count N, N generated text files (pharmacy-like
# names, a few hundred bytes to a few KiB) go through `corvelzip a -p`, `t -p`
# and `x -p` beside `zip -6 -P`, `unzip -t -P` and `unzip -P`, then through a
# backup (`Vozidir 7384`) and a restore (`Restorekeep`, three presses) of a data
# folder holding them. Prints CPU time (user+sys of the program and what it
# waited for), CPU per file, wall time, our cost over the peer's and the cost
# of 16000 files over 4000, beside the goals: at most 3x the peer, at most 5x
# the cost for 4x the files, under a minute of CPU for 65535 files.
#
# The programs run headless on the virtual clock, so their fixed pauses cost
# nothing here; the pauses the real clock would add are printed beside them.
#
# Usage: bench/run_many_files_bench.sh BUILD_DIR [COUNTS...]   (default 4000 16000 65535)
# MANY_FILES_LIMIT: seconds after which a run is stopped and shown as "> LIMIT"
# (default 600). TMPDIR: where the files are made (up to about 0.5 GB for 65535).
set -eu
build=${1:?usage: run_many_files_bench.sh BUILD_DIR [COUNTS...]}
shift
counts=${*:-4000 16000 65535}
limit=${MANY_FILES_LIMIT:-600}
password=735296482913572

for tool in zip unzip python3 diff; do
  command -v "$tool" > /dev/null || { echo "needs $tool" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/zelvora-many-files-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Our own copies: a build that relinks the tree meanwhile must not swap the
# programs between two runs.
mkdir -p "$work/bin"
for program in tools/corvelzip backup/Vozidir restore/Restorekeep; do
  cp "$build/$program" "$work/bin/" || { echo "no $build/$program" >&2; exit 1; }
done
corvelzip=$work/bin/corvelzip

# Runs a command and prints "STATE EXIT CPU WALL USER SYS" (STATE: ok, limit,
# e2big). Usage: timer LIMIT DIR STDIN OUTPUT COMMAND...; an argument @@FILE
# stands for the lines of FILE, so that 65535 names need not pass a shell.
cat > "$work/timer.py" <<'PY'
import errno, os, resource, signal, subprocess, sys, threading, time

limit, folder, stdin_path, output_path = float(sys.argv[1]), *sys.argv[2:5]
command = []
for arg in sys.argv[5:]:
    if arg.startswith("@@"):
        with open(arg[2:], encoding="utf-8", errors="surrogateescape") as names:
            command += names.read().splitlines()
    else:
        command.append(arg)

# The kernel grants argv a quarter of the stack limit (at most 6 MiB): 65535
# names need more than the usual 2 MiB.
wanted = 32 << 20
soft, hard = resource.getrlimit(resource.RLIMIT_STACK)
if soft != resource.RLIM_INFINITY and soft < wanted:
    resource.setrlimit(resource.RLIMIT_STACK,
                       (wanted if hard == resource.RLIM_INFINITY else min(wanted, hard), hard))

with open(stdin_path, "rb") as stdin, open(output_path, "wb") as output:
    start = time.monotonic()
    try:
        child = subprocess.Popen(command, cwd=folder, stdin=stdin, stdout=output,
                                 stderr=subprocess.STDOUT, start_new_session=True)
    except OSError as e:
        if e.errno != errno.E2BIG:
            raise
        print("e2big 0 0 0 0 0")
        sys.exit(0)
    guard = threading.Lock()
    state = {"done": False, "stopped": False}

    def stop():
        with guard:
            if state["done"]:
                return
            state["stopped"] = True
            try:
                os.killpg(child.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    timer = threading.Timer(limit, stop)
    timer.start()
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    with guard:
        state["done"] = True
    timer.cancel()
    child.returncode = os.waitstatus_to_exitcode(status)
    print("limit" if state["stopped"] else "ok", child.returncode,
          "%.3f %.3f %.3f %.3f" % (usage.ru_utime + usage.ru_stime, wall,
                                   usage.ru_utime, usage.ru_stime))
PY

# N files in FOLDER, each the same for every N (seeded by its number).
make_files() {
  python3 - "$1" "$2" <<'PY'
import os, random, sys
count, folder = int(sys.argv[1]), sys.argv[2]
kinds = ["ürün", "reçete", "ilaç", "stok", "fatura", "hasta", "etiket", "sipariş"]
goods = ["parasetamol", "ibuprofen", "amoksisilin", "şurup", "göz_damlası", "krem",
         "vitamin_C", "öksürük", "ağrı_kesici", "merhem"]
for i in range(count):
    pick = random.Random(i)
    name = f"{pick.choice(kinds)}_{i:05d}_{pick.choice(goods)}.txt"
    lines, size = [], pick.randint(300, 4000)
    while size > 0:
        line = (f"{pick.randint(1, 99999)};{pick.choice(goods)};{pick.randint(1, 500)}."
                f"{pick.randint(0, 99):02d} TL;869{pick.randint(0, 10**9):010d}\n")
        lines.append(line)
        size -= len(line.encode())
    with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
        f.write("".join(lines))
PY
}

# measure N KEY DIR STDIN COMMAND...: appends "N KEY STATE EXIT CPU WALL USER SYS"
# to the results; prints the state.
measure() {
  local n=$1 key=$2 dir=$3 input=$4 line
  shift 4
  line=$(python3 "$work/timer.py" "$limit" "$dir" "$input" "$work/$n/$key.out" "$@")
  echo "$n $key $line" >> "$work/results"
  echo "${line%% *}"
}

# A remark on N's KEY run, printed under its row.
note() { echo "$1 $2 note $3" >> "$work/results"; }

# Same names and bytes in both folders, nothing more.
same_files() { diff -rq "$1" "$2" > /dev/null 2>&1; }

bench_archives() {
  local n=$1 dir=$work/$1 state archive
  (cd "$dir/src" && ls -1) > "$dir/names"
  : > "$dir/empty"

  state=$(measure "$n" ours_a "$dir/src" "$dir/empty" "$corvelzip" a -p "$password" \
          "$dir/ours.zip" "@@$dir/names")
  if [ "$state" = e2big ]; then
    note "$n" ours_a "names by the mask *.* (too many for argv)"
    sed -i "/^$n ours_a e2big/d" "$work/results"
    state=$(measure "$n" ours_a "$dir/src" "$dir/empty" "$corvelzip" a -p "$password" \
            "$dir/ours.zip" '*.*')
  fi
  state=$(measure "$n" peer_a "$dir/src" "$dir/empty" zip -q -6 -P "$password" \
          "$dir/peer.zip" "@@$dir/names")
  if [ "$state" = e2big ]; then
    note "$n" peer_a "names on standard input (-@; too many for argv)"
    sed -i "/^$n peer_a e2big/d" "$work/results"
    measure "$n" peer_a "$dir/src" "$dir/names" zip -q -6 -P "$password" "$dir/peer.zip" -@ \
      > /dev/null
  fi

  archive=$dir/ours.zip
  if ! grep -q "^$n ours_a ok 0 " "$work/results"; then
    archive=$dir/peer.zip
    note "$n" ours_t "read zip's archive: ours was not made"
    note "$n" ours_x "read zip's archive: ours was not made"
  fi
  measure "$n" ours_t "$dir" "$dir/empty" "$corvelzip" t -p "$password" "$archive" > /dev/null
  measure "$n" peer_t "$dir" "$dir/empty" unzip -tqq -P "$password" "$dir/peer.zip" > /dev/null
  measure "$n" ours_x "$dir" "$dir/empty" "$corvelzip" x -p "$password" -d "$dir/ours-out" \
    "$archive" > /dev/null
  measure "$n" peer_x "$dir" "$dir/empty" unzip -qq -P "$password" "$dir/peer.zip" \
    -d "$dir/peer-out" > /dev/null
  same_files "$dir/src" "$dir/ours-out" || note "$n" ours_x "extracted files differ from the originals"
  same_files "$dir/src" "$dir/peer-out" || note "$n" peer_x "extracted files differ from the originals"
  rm -rf "$dir/ours-out" "$dir/peer-out" "$dir/ours.zip" "$dir/peer.zip"
}

# The suite on a drive C: of its own, with a stand-in `net` that only records.
bench_programs() {
  local n=$1 dir=$work/$1 drive=$work/$1/drive state archive
  mkdir -p "$drive/Zelvora/Data" "$drive/bin"
  cp -p "$dir/src/." "$drive/Zelvora/Data/" -r
  printf '#!/bin/sh\necho "net $*" >> "%s/net.log"\n' "$drive" > "$drive/bin/net"
  chmod +x "$drive/bin/net"
  printf 'press sButton2\npress sButton2\npress sButton2\n' > "$dir/presses"
  local env=(env ZELVORA_UI=headless ZELVORA_CLOCK=virtual "ZELVORA_DRIVE_C=$drive"
             "PATH=$drive/bin:$PATH")

  state=$(measure "$n" backup "$drive" "$dir/empty" "${env[@]}" "$work/bin/Vozidir" 7384)
  archive=$(find "$drive/Zelvora/Yedek" -maxdepth 1 -name '*.zip' 2> /dev/null | head -n 1)
  if [ "$state" != ok ] || [ -z "$archive" ]; then
    note "$n" restore "not run: the backup did not finish"
    return
  fi
  # Last night's backup: the safety archive then has a minute of its own.
  mv "$archive" "$drive/Zelvora/Yedek/202001021530.zip"
  state=$(measure "$n" restore "$drive" "$dir/presses" "${env[@]}" "$work/bin/Restorekeep")
  if [ "$state" = ok ]; then
    grep -q "Geri yükleme başarıyla tamamlandı" "$dir/restore.out" ||
      note "$n" restore "did not end with the success text (see its output)"
    same_files "$dir/src" "$drive/Zelvora/Data" ||
      note "$n" restore "the data folder differs from the originals"
  fi
}

# The table of one N, or (with "scaling") the cost of 4x the files (16000
# over 4000) for every pair of counts run.
report() {
  python3 - "$work/results" "$limit" "$@" <<'PY'
import sys
results, limit, what = sys.argv[1], sys.argv[2], sys.argv[3:]
runs, notes = {}, {}
for line in open(results, encoding="utf-8"):
    words = line.split()
    n, key = int(words[0]), words[1]
    if words[2] == "note":
        notes.setdefault((n, key), []).append(" ".join(words[3:]))
    else:
        state, code = words[2], int(words[3])
        cpu, wall, user, sys_ = map(float, words[4:8])
        runs[(n, key)] = (state, code, cpu, wall, sys_)

labels = {"ours_a": "corvelzip a -p", "peer_a": "zip -6 -P",
          "ours_t": "corvelzip t -p", "peer_t": "unzip -t -P",
          "ours_x": "corvelzip x -p", "peer_x": "unzip -P",
          "backup": "Vozidir 7384", "restore": "Restorekeep"}

def usable(run):
    return run is not None and run[0] == "ok" and run[1] == 0

def cells(n, key):
    run = runs.get((n, key))
    if run is None:
        return "%8s %9s %7s %5s" % ("-", "-", "-", "-")
    state, code, cpu, wall, sys_ = run
    if state == "limit":  # the CPU it had used when it was stopped
        return "%8s %9s %7s %5s" % (">%.2f" % cpu, "-", "> " + limit, "-")
    text = "%8.2f %9.0f %7.2f %4.0f%%" % (cpu, cpu * 1e6 / n, wall, 100 * sys_ / cpu if cpu else 0)
    return text + ("" if code == 0 else "  exit status %d" % code)

def remarks(n, key):
    return "".join("\n    (%s)" % text for text in notes.get((n, key), []))

if what[0] == "scaling":
    counts = sorted({n for n, _ in runs})
    for small in counts:
        large = 4 * small
        if large not in counts:
            continue
        print("\n%d files over %d (CPU; goal: at most 5x):" % (large, small))
        for key in labels:
            a, b = runs.get((small, key)), runs.get((large, key))
            if a is None or b is None:
                continue
            if usable(a) and usable(b) and a[2] > 0:
                ratio = b[2] / a[2]
                print("  %-16s %6.1fx  %s" % (labels[key], ratio, "met" if ratio <= 5 else "missed"))
            elif usable(a) and b[0] == "limit" and a[2] > 0:
                print("  %-16s >%5.1fx  missed" % (labels[key], b[2] / a[2]))
            else:
                print("  %-16s %7s" % (labels[key], "-"))
    sys.exit(0)

n = int(what[0])
print("\n%d files%s" % (n, "" if n != 65535 else " (goal: every program under 60 s of CPU)"))
print("%-30s %8s %9s %7s %5s  %s" % ("", "CPU s", "us/file", "wall s", "sys", "ours/peer"))
for op in "atx":
    ours, peer = runs.get((n, "ours_" + op)), runs.get((n, "peer_" + op))
    ratio = ""
    if usable(ours) and usable(peer) and peer[2] > 0:
        r = ours[2] / peer[2]
        ratio = "%6.1fx" % r
        if op != "t":
            ratio += "  goal <= 3x: %s" % ("met" if r <= 3 else "missed")
    elif ours is not None and ours[0] == "limit" and usable(peer) and peer[2] > 0:
        ratio = ">%5.1fx" % (ours[2] / peer[2])
    print("%-30s %s  %s%s" % (labels["ours_" + op], cells(n, "ours_" + op), ratio,
                              remarks(n, "ours_" + op)))
    print("%-30s %s%s" % (labels["peer_" + op], cells(n, "peer_" + op), remarks(n, "peer_" + op)))
pauses = {"backup": 7 + 0.010 * n, "restore": 5.5 + 0.010 * n + 0.010 * 1}
for key in ("backup", "restore"):
    if (n, key) not in runs and (n, key) not in notes:
        continue
    print("%-30s %s  + %.1f s of pauses on the real clock%s" % (
        labels[key], cells(n, key), pauses[key], remarks(n, key)))
PY
}

echo "Many small files: $counts; limit $limit s per run; build $build"
echo "CPU s: user+sys of the program; sys: its share in the kernel; Vozidir and"
echo "Restorekeep on the virtual clock (fixed pauses: 7 s + 10 ms a file for the"
echo "backup; 5.5 s + 10 ms a file + 10 ms a list row for the restore, shown apart)."
: > "$work/results"
for n in $counts; do
  mkdir -p "$work/$n/src"
  make_files "$n" "$work/$n/src"
  bench_archives "$n"
  bench_programs "$n"
  report "$n"
  rm -rf "${work:?}/$n"
done
report scaling
