#!/usr/bin/env python3
"""Turns the results of bench/compare into docs/PERFORMANCE.md and a bar chart."""
import json
import os
import subprocess
import sys

results, markdown_path, chart_path = sys.argv[1:4]
CORPORA = ["photos", "raw", "many"]
TARGETS = {"extract": {"photos": 0.60, "raw": 0.60, "many": 0.80}, "test": 0.50, "create": 0.95}
MULTI_THREADED = {"pigz+tar"}


def load(corpus, job):
    with open(os.path.join(results, f"{corpus}-{job}.json")) as handle:
        return {r["command"]: r for r in json.load(handle)["results"]}


def target(job, corpus):
    value = TARGETS[job]
    return value[corpus] if isinstance(value, dict) else value


def read(name):
    with open(os.path.join(results, name)) as handle:
        return handle.read().strip()


rows, chart = [], []
for job in ["extract", "test", "create"]:
    for corpus in CORPORA:
        timings = load(corpus, job)
        ours = timings["zlb"]
        peers = {name: r for name, r in timings.items() if name != "zlb" and not (job == "create" and name in MULTI_THREADED)}
        fastest = min(peers, key=lambda name: peers[name]["median"])
        ratio = ours["median"] / peers[fastest]["median"]
        goal = target(job, corpus)
        cpu = ""
        if job == "create":
            cpu = f"{ours['user'] + ours['system']:.2f} s CPU"
            for name in MULTI_THREADED & timings.keys():
                p = timings[name]
                cpu += f"; {name}: {p['median']:.2f} s wall, {p['user'] + p['system']:.2f} s CPU"
        rows.append(f"| {job} | {corpus} | {ours['median']:.3f} s | {fastest} {peers[fastest]['median']:.3f} s "
                    f"| **{ratio:.2f}** | ≤ {goal:.2f} {'✓' if ratio <= goal else '✗'} | {cpu} |")
        chart.append((f"{job} {corpus}", ratio, goal))

sizes = []
for corpus in CORPORA:
    sizes.append(f"| {corpus} | {int(read(corpus + '-files'))} | {int(read(corpus + '-bytes')) / 1e6:.0f} MB "
                 f"| {int(read(corpus + '-memory-zlb')) / 1024:.1f} MiB | {int(read(corpus + '-memory-unzip')) / 1024:.1f} MiB |")

with open(os.path.join(results, "chart.dat"), "w") as handle:
    for label, ratio, goal in chart:
        handle.write(f'"{label}" {ratio:.3f} {goal:.2f}\n')
subprocess.run(["gnuplot", "-e", f"""
set terminal pngcairo size 900,420 font 'Sans,10';
set output '{chart_path}';
set title 'zlb time ÷ fastest peer (lower is better; bars below their mark meet the target)';
set style data histograms; set style fill solid 0.8; set boxwidth 0.7;
set yrange [0:*]; set grid ytics; set xtics rotate by -30; unset key;
plot '{results}/chart.dat' using 2:xtic(1) lc rgb '#2E5CB8', '' using 0:3 with points pt 7 ps 1.2 lc rgb '#E8531F'
"""], check=True)

crc = read("crc.txt")
with open(markdown_path, "w") as handle:
    handle.write(f"""# Performance against the usual archivers

Made by `bench/compare`: the same job for `zlb` and each peer, timed side by side in one
run with hyperfine (warm cache, medians). The peers read a zip made by `zip -6` (`pigz` a
`.tar.gz`); `zlb` reads an archive it made at its default level. The corpora come from
Debian's archive: *photos* are JPEG wallpapers, *raw* the same photos decoded to BMP,
*many* small header files.

![ratios](performance.png)

| job | corpus | zlb | fastest peer | ratio | target | CPU |
|---|---|---|---|---|---|---|
""" + "\n".join(rows) + f"""

`zlb` works on several entries at once, on as many threads as the machine has cores (each
entry stays one zlib stream, byte for byte what zlib writes at that level), so the CPU
column shows its total. *create* compares with the single-threaded peers by wall time;
`pigz` (many threads) is shown beside.

| corpus | files | size | peak memory, zlb extracting the largest file | unzip |
|---|---|---|---|---|
""" + "\n".join(sizes) + f"""

Opening an archive (the trailer checksum over the whole file) against zlib's `crc32_z`:

```
{crc}
```
""")
