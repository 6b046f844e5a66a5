#!/usr/bin/env python3
"""Times each figure of the speed targets beside its peer in the same run:
counting the 100 MiB pages (and the worst pages: one script, one comment,
<plaintext> over the whole page) against `wc -l`, converting the 2,000 small
pages on disk and just written against the crash-safe floor (`replace_floor`:
copies, one syncfs, renames, one folder flush), converting 100 MiB against a
durable copy and against `sed`, and moving 100 MiB to UTF-8 against `iconv`
with a `sed` for the declared label, written to disk, and against a durable
copy of the moved page. Each figure runs with every core, on one core
(`taskset -c 0`) and on two (`taskset -c 0,1`), command and peer alike.

The commands run in a new random order in every round, each after its own
preparation (a fresh copy, flushed or not), which is not timed: a machine
shared with others then slows a command and its peer alike. Prints the
medians, the ratios and the targets, and writes them with the raw times to
bench/results/<time>-peers/.

    bench/peers.py [--rounds N] [--cores all,0,0-1] [--base CLI] [FIGURE...]

FIGUREs among count, worst, small, big, move (default all). --base names another
build of veradiroz-cli (say, of the revision before a change), timed in the
same rounds as a third column. Makes the corpus (bench/make-corpus.sh) and,
unless --cli and --floor name other programs, builds both in Release into
build-bench/ first; another script that built only veradiroz-cli there
leaves the floor to this build."""
import argparse
import datetime
import glob
import json
import os
import random
import shutil
import statistics
import subprocess
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
data = os.path.join(root, "bench/data")

parser = argparse.ArgumentParser()
parser.add_argument("--rounds", type=int, default=10)
parser.add_argument("--cores", default="all,0,0-1", help="CPU sets for taskset -c; 'all' runs without it")
parser.add_argument("--cli", default=os.path.join(root, "build-bench/cli/veradiroz-cli"))
parser.add_argument("--floor", default=os.path.join(root, "build-bench/bench/floor/replace_floor"))
parser.add_argument("--base", help="another veradiroz-cli timed beside the first")
parser.add_argument("figures", nargs="*", default=["count", "worst", "small", "big", "move"])
args = parser.parse_args()

subprocess.run([os.path.join(root, "bench/make-corpus.sh")], check=True)
build = os.path.join(root, "build-bench")
wanted = [t for t, path, default in (
    ("veradiroz-cli", args.cli, os.path.join(build, "cli/veradiroz-cli")),
    ("replace_floor", args.floor, os.path.join(build, "bench/floor/replace_floor")),
) if path == default]
if wanted:
    subprocess.run(["cmake", "-S", root, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    "-DVERADIROZ_BUILD_GUI=OFF", "-DVERADIROZ_BUILD_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j", "2", "--target", *wanted], check=True, stdout=subprocess.DEVNULL)

work = os.path.join(data, "work-peers")
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)


def worst_pages():
    """The corpus under one element that never ends before the page does."""
    pages = {}
    source = open(os.path.join(data, "lines100.html"), "rb").read()
    for name, opener, closer, fill in (
        ("script", b"<script>\r\n", b"</script", b"<\\/script"),
        ("comment", b"<!--\r\n", b"--", b"- "),
        ("plaintext", b"<plaintext>\r\n", None, None),
    ):
        path = os.path.join(data, f"worst-{name}.html")
        if not os.path.exists(path):
            body = source if closer is None else source.replace(closer, fill)
            body = body.replace(closer.upper(), fill) if closer is not None else body
            with open(path + ".tmp", "wb") as f:
                f.write(opener + body)
            os.rename(path + ".tmp", path)
        pages[name] = path
    return pages


def sh(command):
    subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)


def fresh_small(flushed):
    target = os.path.join(work, "small")

    def prepare():
        shutil.rmtree(target, ignore_errors=True)
        sh(f"cp -r '{data}/small' '{target}'" + (" && sync" if flushed else ""))

    return prepare, target


# figure -> (peer name, target text, check(ratio, cores), prepare, {side: argv list or list of argv lists})
figures = []
clis = {"ours": args.cli}
if args.base:
    clis["before"] = args.base


def count_limit(cores):
    return {"0": 2.0, "0,1": 1.5, "0-1": 1.5}.get(cores, 1.2)


if "count" in args.figures:
    for label, page in (("count 100 MiB", "lines100.html"), ("count 100 MiB, UTF-8", "utf8/lines100.html")):
        path = os.path.join(data, page)
        sides = {"peer": [["wc", "-l", path]]}
        sides.update({k: [[c, "count", "--defaults", path]] for k, c in clis.items()})
        figures.append((label, "wc -l", "at most", count_limit, None, sides))
if "worst" in args.figures:
    for name, path in worst_pages().items():
        sides = {"peer": [["wc", "-l", path]]}
        sides.update({k: [[c, "count", "--defaults", path]] for k, c in clis.items()})
        figures.append((f"count, one {name}", "wc -l", None, None, None, sides))
if "small" in args.figures:
    for label, flushed, limit in (("2,000 pages on disk", True, 1.1), ("2,000 pages just written", False, 1.2)):
        prepare, target = fresh_small(flushed)

        def files(target=target):
            return sorted(glob.glob(os.path.join(target, "*.html")))

        sides = {"peer": lambda files=files: [[args.floor, *files()]]}
        sides.update({k: (lambda c=c, files=files: [[c, "convert", "--defaults", *files()]]) for k, c in clis.items()})
        figures.append((label, "crash-safe floor", "at most", lambda cores, limit=limit: limit, prepare, sides))
if "big" in args.figures:
    page = os.path.join(data, "lines100.html")
    copy = os.path.join(work, "copy.html")
    out = os.path.join(work, "out.html")

    def prepare_big():
        for f in (copy, out):
            if os.path.exists(f):
                os.remove(f)
        sh(f"cp '{page}' '{copy}' && sync")

    sides = {"peer": [["cp", page, out], ["sync", out]]}
    sides.update({k: [[c, "convert", "--defaults", copy]] for k, c in clis.items()})
    figures.append(("convert 100 MiB", "durable copy", "at most", lambda cores: 1.2, prepare_big, sides))
    sides = {"peer": [["sh", "-c", f"LC_ALL=C sed -f '{root}/bench/defaults.sed' '{page}' > '{out}'"]]}
    sides.update({k: [[c, "convert", "--defaults", copy]] for k, c in clis.items()})
    figures.append(("convert 100 MiB", "sed", "at least", lambda cores: 5.0, prepare_big, sides))

if "move" in args.figures:
    page = os.path.join(data, "lines100.html")
    copy = os.path.join(work, "copy.html")
    out = os.path.join(work, "out.html")
    moved = os.path.join(work, "moved.html")
    shutil.copy(page, moved)
    subprocess.run([args.cli, "to-utf8", moved], check=True, stderr=subprocess.DEVNULL)

    def prepare_move():
        for f in (copy, out):
            if os.path.exists(f):
                os.remove(f)
        sh(f"cp '{page}' '{copy}' && sync")

    # iconv leaves the declared label as it was; without the sed browsers
    # would read the moved bytes wrongly.
    label = 's/charset=("?)[A-Za-z0-9_:.-]+/charset=\\1utf-8/Ig'
    sides = {"peer": [["sh", "-c", f"iconv -f WINDOWS-1252 -t UTF-8 '{page}' | LC_ALL=C sed -E '{label}' > '{out}' "
                                   f"&& sync '{out}'"]]}
    sides.update({k: [[c, "to-utf8", copy]] for k, c in clis.items()})
    figures.append(("move 100 MiB to UTF-8", "iconv + sed", "at least", lambda cores: 3.0, prepare_move, sides))
    sides = {"peer": [["cp", moved, out], ["sync", out]]}
    sides.update({k: [[c, "to-utf8", copy]] for k, c in clis.items()})
    figures.append(("move 100 MiB to UTF-8", "durable copy", "at most", lambda cores: 1.3, prepare_move, sides))

cores = args.cores.split(",")
times = {}
for figure in figures:
    for side in figure[5]:
        for c in cores:
            times[(figure[0], figure[1], side, c)] = []


def run(figure, side, c):
    label, peer, _, _, prepare, sides = figure
    if prepare:
        prepare()
    commands = sides[side]() if callable(sides[side]) else sides[side]
    prefix = [] if c == "all" else ["taskset", "-c", c]
    start = time.perf_counter()
    for command in commands:
        # The move names pages that send forms on stderr, every time.
        subprocess.run(prefix + command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


started = datetime.datetime.now(datetime.timezone.utc)
load_before = open("/proc/loadavg").read().split()[:3]
for figure in figures:  # once each, to fill the page cache
    for side in figure[5]:
        run(figure, side, "all")
for _ in range(args.rounds):
    order = [(f, s, c) for f in figures for s in f[5] for c in cores]
    random.shuffle(order)
    for f, s, c in order:
        times[(f[0], f[1], s, c)].append(run(f, s, c))
load_after = open("/proc/loadavg").read().split()[:3]

lines = [
    f"date: {started:%Y-%m-%d %H:%M} UTC, {args.rounds} rounds, nproc {os.cpu_count()}, "
    f"load {' '.join(load_before)} before, {' '.join(load_after)} after",
    "",
    "| figure | cores | peer | peer median | ours median | ours / peer | target |"
    + (" before median | before / peer |" if args.base else ""),
    "|---|---|---|---:|---:|---:|---|" + ("---:|---:|" if args.base else ""),
]
for f in figures:
    label, peer, direction, limit, _, _ = f
    for c in cores:
        p = statistics.median(times[(label, peer, "peer", c)])
        o = statistics.median(times[(label, peer, "ours", c)])
        if direction == "at least":
            ratio, text = p / o, f"{peer} / ours"
        else:
            ratio, text = o / p, "ours / peer"
        target = ""
        if direction:
            bound = limit(c)
            met = ratio >= bound if direction == "at least" else ratio <= bound
            target = f"{text} = {ratio:.2f}, {direction} {bound:g}: " + ("met" if met else "**missed**")
        row = f"| {label} | {c} | {peer} | {p * 1000:.1f} ms | {o * 1000:.1f} ms | {o / p:.2f} | {target} |"
        if args.base:
            b = statistics.median(times[(label, peer, "before", c)])
            row += f" {b * 1000:.1f} ms | {b / p:.2f} |"
        lines.append(row)

print("\n".join(lines))
out = os.path.join(root, "bench/results", f"{started:%Y%m%d-%H%M%S}-peers")
os.makedirs(out, exist_ok=True)
with open(os.path.join(out, "summary.md"), "w") as f:
    f.write("\n".join(lines) + "\n")
with open(os.path.join(out, "times.json"), "w") as f:
    json.dump([{"figure": k[0], "peer": k[1], "side": k[2], "cores": k[3], "seconds": v} for k, v in times.items()], f,
              indent=1)
shutil.rmtree(work, ignore_errors=True)
print(f"results: {out}")
