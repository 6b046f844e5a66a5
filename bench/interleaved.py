#!/usr/bin/env python3
"""Times `wc -l` and `count --defaults` of the 100 MiB pages with one or more
builds of veradiroz-cli, the commands in a new random order in every round, so
that a machine shared with others slows all of them alike instead of the one
that happens to run while it is busy. Prints the median, the fastest and the
90th percentile of each, and the median's ratio to that of `wc -l` on the same
page.

    bench/interleaved.py [ROUNDS] [CLI...]   (default: 30 rounds,
                                              build-bench/cli/veradiroz-cli)

Needs the corpus of bench/make-corpus.sh and builds made beforehand, for
instance with the cmake line of bench/run.sh."""
import os
import random
import statistics
import subprocess
import sys
import time

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 30
clis = sys.argv[2:] or [os.path.join(root, "build-bench/cli/veradiroz-cli")]
pages = {
    "lines100.html": os.path.join(root, "bench/data/lines100.html"),
    "utf8/lines100.html": os.path.join(root, "bench/data/utf8/lines100.html"),
}

commands = {}
for name, page in pages.items():
    commands[("wc -l", name)] = ["wc", "-l", page]
    for cli in clis:
        commands[(cli, name)] = [cli, "count", "--defaults", page]

times = {key: [] for key in commands}
for command in commands.values():  # once each, to fill the page cache
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
for _ in range(rounds):
    order = list(commands)
    random.shuffle(order)
    for key in order:
        start = time.perf_counter()
        subprocess.run(commands[key], stdout=subprocess.DEVNULL, check=True)
        times[key].append(time.perf_counter() - start)

for name in pages:
    floor = statistics.median(times[("wc -l", name)])
    print(name)
    for key, samples in times.items():
        if key[1] != name:
            continue
        samples.sort()
        median = statistics.median(samples)
        p90 = samples[min(len(samples) - 1, int(len(samples) * 0.9))]
        print(f"  {key[0]:50s} median {median * 1000:6.1f} ms  fastest {samples[0] * 1000:6.1f}"
              f"  p90 {p90 * 1000:6.1f}  / wc -l {median / floor:4.2f}")
