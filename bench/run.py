#!/usr/bin/env python3
"""Runs the benchmarks and writes their ratios.

    python3 bench/run.py                 # full run: bench/results.md, bench/cost_by_year.svg, docs/performance.md
    python3 bench/run.py --smoke         # a few iterations into a scratch folder; times mean nothing

Needs a build with benchmarks (cmake --workflow --preset test builds them).
Every variant runs in one process, repeated and randomly interleaved, and
each figure is a ratio of medians of CPU time, so the ratios hold on a noisy
machine where the absolute times do not. The whole run is repeated (--runs,
three by default): each figure is the median of the runs' ratios, with their
spread. Python 3 standard library only.
"""

import argparse
import datetime
import json
import math
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
CLASSES = ["1900-2100", "1-9999", "top"]
CLASS_TEXT = {
    "1900-2100": "days of 1900-2100",
    "1-9999": "days of years 1-9999",
    "top": "top of the range (23,920,640 to 23,936,166)",
}
EXPORTS = [
    "VyDate_GetDiffWeeks", "VyDate_GetDiffMonths", "VyDate_GetDiffYears", "VyDate_IsLeapYear",
    "VyDate_DaysInMonth", "VyDate_DaysInYear", "VyDate_WeeksInYear",
]
ROT13_SIZES = {"16B": "16 B", "64B": "64 B", "255B": "255 B", "4KiB": "4 KiB", "1MiB": "1 MiB"}
ROT13_PLACEMENTS = [("ours", "below"), ("ours_above", "above"), ("ours_overlapping", "overlapping")]
# The calendar core against std::chrono, each class and direction.
CALENDAR_LIMIT = 0.9
# Each export against its std::chrono twin.
EXPORT_LIMIT = 1.0
# Rot13 against strcpy: (variant, where, size, limit).
ROT13_GOALS = [
    ("ours", "result below the text", "64B", 1.4),
    ("ours", "result below the text", "255B", 1.4),
    ("ours", "result below the text", "4KiB", 1.25),
    ("ours", "result below the text", "1MiB", 1.05),
    ("ours_above", "result above the text, apart", "255B", 1.5),
    ("ours_above", "result above the text, apart", "4KiB", 1.4),
    ("ours_above", "result above the text, apart", "1MiB", 1.1),
    ("ours_overlapping", "result 8 bytes above the text, overlapping", "255B", 1.8),
    ("ours_overlapping", "result 8 bytes above the text, overlapping", "1MiB", 1.1),
]
# The 512-bit table kernel between stretches of scalar work, against strcpy
# there: the work must not slow down.
INTERMITTENT_KERNEL = "vbmi512"
INTERMITTENT_LIMIT = 1.02
# SQL: an add-in's number function over a million rows against SQLite's abs().
SQL_GOAL = ("BM_Sql_AddinMonate", "BM_Sql_AbsFloor", 1.3)
README_BEGIN = "<!-- speed:begin (written by bench/run.py) -->"
README_END = "<!-- speed:end -->"


def run_benchmarks(binary, smoke, repetitions, min_time):
    args = [str(binary), "--benchmark_format=json"]
    if smoke:
        args += ["--benchmark_min_time=0.0001"]
    else:
        args += [f"--benchmark_min_time={min_time}", f"--benchmark_repetitions={repetitions}",
                 "--benchmark_enable_random_interleaving=true",
                 "--benchmark_report_aggregates_only=true"]
    done = subprocess.run(args, stdout=subprocess.PIPE, check=False)
    if done.returncode != 0:
        sys.exit(f"run.py: {binary} failed with exit code {done.returncode}")
    return json.loads(done.stdout)


def cpu_times(report):
    """Median CPU time per call (ns) by benchmark name; plain runs when not repeated."""
    times = {}
    for b in report["benchmarks"]:
        if b.get("error_occurred"):
            sys.exit(f"run.py: {b['name']}: {b.get('error_message', 'failed')}")
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        times[name] = b["cpu_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        if "first_call_ns" in b:
            times[name + ":first_call"] = b["first_call_ns"]
    return times


def machine(build_dir):
    cpu, flags = "unknown CPU", set()
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                key, _, value = line.partition(":")
                if key.strip() == "model name" and cpu == "unknown CPU":
                    cpu = value.strip()
                if key.strip() == "flags" and not flags:
                    flags = set(value.split())
    except OSError:
        pass
    simd = ("AVX-512 VBMI" if "avx512vbmi" in flags else "AVX-512" if "avx512bw" in flags
            else "AVX2" if "avx2" in flags else "SSE2" if "sse2" in flags else "no SSE2")
    compiler = "unknown compiler"
    build_type = ""
    try:
        cache = (build_dir / "CMakeCache.txt").read_text(encoding="utf-8")
        cxx = re.search(r"^CMAKE_CXX_COMPILER:\w+=(.*)$", cache, re.M)
        bt = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", cache, re.M)
        build_type = bt.group(1) if bt else ""
        if cxx:
            out = subprocess.run([cxx.group(1), "--version"], stdout=subprocess.PIPE, text=True,
                                 check=False).stdout
            compiler = out.splitlines()[0] if out else cxx.group(1)
    except OSError:
        pass
    load = os.getloadavg()[0] if hasattr(os, "getloadavg") else None
    return {"cpu": cpu, "cpus": os.cpu_count(), "simd": simd, "compiler": compiler,
            "build_type": build_type, "date": datetime.date.today().isoformat(), "load": load}


def ratio(times, a, b):
    """times[a] / times[b], or None when either is missing."""
    if a in times and b in times and times[b] > 0:
        return times[a] / times[b]
    return None


def median(values):
    v = sorted(values)
    return v[len(v) // 2] if len(v) % 2 else (v[len(v) // 2 - 1] + v[len(v) // 2]) / 2


def ratios(runs, a, b):
    """times[a] / times[b] of every run that has both."""
    return [r for r in (ratio(t, a, b) for t in runs) if r is not None]


def fmt_one(r, digits=2):
    if r >= 100:
        return f"{r:,.0f}x"
    return f"{r:.{digits}f}x"


def fmt(rs, digits=2):
    """The median of the runs' ratios, and their spread where there are several."""
    if isinstance(rs, (int, float)):
        rs = [rs]
    if not rs:
        return "n/a"
    if len(rs) == 1:
        return fmt_one(rs[0], digits)
    return f"{fmt_one(median(rs), digits)} ({fmt_one(min(rs), digits)}-{fmt_one(max(rs), digits)})"


def goals(runs):
    """Rows of (goal, target, measured, verdict); the verdict goes by the median."""
    rows = []

    def check(goal, limit, measured):
        verdict = "not measured" if not measured else "met" if median(measured) <= limit else "missed"
        rows.append((goal, f"at most {limit:.1f}x" if limit == int(limit) else f"at most {limit:g}x",
                     fmt(measured), verdict))

    for direction, fn in [("to_date", "DayNumberToDate"), ("from_date", "DayNumberFromDate")]:
        for c in CLASSES:
            check(f"`{fn}` against std::chrono, {CLASS_TEXT[c]}", CALENDAR_LIMIT,
                  ratios(runs, f"{direction}/ours/{c}", f"{direction}/chrono/{c}"))
    check("`DayNumberToDate` flat: top of the range against 1900-2100", 1.3,
          ratios(runs, "to_date/ours/top", "to_date/ours/1900-2100"))
    search = ratios(runs, "to_date/search/top", "to_date/ours/top")
    rows.append(("Year search against `DayNumberToDate`, top of the range", "some 40,000x slower",
                 fmt(search) + " slower" if search else "n/a", "shown"))
    for name in EXPORTS:
        check(f"`{name}` through its export against its std::chrono twin", EXPORT_LIMIT,
              ratios(runs, f"export/ours/{name}", f"export/chrono/{name}"))
    for variant, where, size, limit in ROT13_GOALS:
        check(f"`Rot13` against strcpy, {ROT13_SIZES[size]}, {where}", limit,
              ratios(runs, f"rot13/{variant}/{size}", f"rot13/strcpy/{size}"))
    check(f"Scalar work between calls of `{INTERMITTENT_KERNEL}` (255 B) against the same work "
          "between strcpy calls", INTERMITTENT_LIMIT,
          ratios(runs, f"rot13/intermittent/kernel_{INTERMITTENT_KERNEL}",
                 "rot13/intermittent/strcpy"))
    first = [t["rot13/first_call:first_call"] / t["rot13/first_call"] for t in runs
             if "rot13/first_call:first_call" in t and t.get("rot13/first_call")]
    rows.append(("First `Rot13` call (chooses the kernel) against a steady call, 64 B",
                 "told apart", fmt(first, 0) if first else "n/a", "shown"))
    ours, floor, limit = SQL_GOAL
    check("SQL `SUM(Monate(a, b, 0))` against `SUM(abs(a - b))`, 1,000,000 rows", limit,
          ratios(runs, ours, floor))
    return rows


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(x) for x in row) + " |" for row in rows]
    return "\n".join(lines)


def reproduce_text(m):
    load = f", load average {m['load']:.1f} at the start" if m.get("load") is not None else ""
    return (f"Measured on {m['date']}: {m['cpu']} ({m['cpus']} logical CPUs, {m['simd']}), "
            f"{m['compiler']}, {m['build_type'] or 'default'} build{load}.\n"
            "Reproduce with `cmake --workflow --preset test && python3 bench/run.py`. "
            "Each figure is a ratio of median CPU times per call, every variant measured in "
            "the same run on the same fixed-seed inputs; where there are several runs "
            f"({m.get('runs', 1)} here), the median of their ratios and, in brackets, "
            "their spread.")


def results_markdown(runs, m):
    times = runs[0]
    out = ["# Benchmark results", "", "Written by `bench/run.py`. " + reproduce_text(m), "",
           "## Goals", "", table(["goal", "target", "measured", "verdict"], goals(runs)),
           "", "## Calendar core", "",
           "Time per conversion divided by the time of another; below 1x ours is faster.", ""]
    rows = []
    for c in CLASSES:
        rows.append((CLASS_TEXT[c],
                     fmt(ratios(runs, f"to_date/ours/{c}", f"to_date/chrono/{c}")),
                     fmt(ratios(runs, f"to_date/search/{c}", f"to_date/ours/{c}")),
                     fmt(ratios(runs, f"from_date/ours/{c}", f"from_date/chrono/{c}")),
                     fmt(ratios(runs, f"from_date/plain/{c}", f"from_date/ours/{c}"))))
    out += [table(["input class", "`DayNumberToDate` / std::chrono", "year search / ours",
                   "`DayNumberFromDate` / std::chrono", "month walk / ours"], rows), ""]
    out += ["## Exported functions", "",
            "Each export called through the pointer a host resolves, divided by the same function "
            "written on std::chrono and called through a pointer too (serials of 1900-2100, "
            "mode 0 or 1).", ""]
    out += [table(["export", "ours / std::chrono twin"],
                  [(f"`{e}`", fmt(ratios(runs, f"export/ours/{e}", f"export/chrono/{e}")))
                   for e in EXPORTS]), ""]
    out += ["## Rot13", ""]
    if any(k.startswith("rot13/") for k in times):
        out += ["`Rot13` through the pointer a host resolves, against strcpy of the same text: "
                "the result below the text; above it and apart, where a text of up to five "
                "blocks is read whole before the first write, and a longer one needs its length "
                "first, since only that tells whether the two overlap; or 8 bytes above it and "
                "overlapping it.", ""]
        out += [table(["text"] + [f"`Rot13` / strcpy ({w})" for _, w in ROT13_PLACEMENTS],
                      [[text] + [fmt(ratios(runs, f"rot13/{v}/{s}", f"rot13/strcpy/{s}"))
                                 for v, _ in ROT13_PLACEMENTS]
                       for s, text in ROT13_SIZES.items()]), ""]
        kernels = sorted({k.split("/")[1][len("kernel_"):] for k in times
                          if k.startswith("rot13/kernel_")},
                         key=lambda k: times.get(f"rot13/kernel_{k}/4KiB", math.inf))
        out += ["Each kernel of halfturn's list that this CPU runs, called directly, result "
                "below the text, against strcpy.", ""]
        out += [table(["text"] + [f"`{k}` / strcpy" for k in kernels],
                      [[text] + [fmt(ratios(runs, f"rot13/kernel_{k}/{s}", f"rot13/strcpy/{s}"))
                                 for k in kernels]
                       for s, text in ROT13_SIZES.items()]), ""]
        out += ["Some 20 \u00b5s of scalar work, then one call on 255 B, against the same work "
                "between strcpy calls: a kernel whose wide registers lowered the clock would show "
                "here.", ""]
        out += [table(["kernel", "work and call / work and strcpy"],
                      [(f"`{k}`", fmt(ratios(runs, f"rot13/intermittent/kernel_{k}",
                                             "rot13/intermittent/strcpy"), 3))
                       for k in kernels]), ""]
    else:
        out += ["Not measured: this build has no `halfturn` add-in.", ""]
    out += ["## Cost against year", "", "![cost of one conversion against year](cost_by_year.svg)",
            ""]
    return "\n".join(out)


def by_year(times, variant):
    points = []
    for name, t in times.items():
        parts = name.split("/")
        if len(parts) == 3 and parts[0] == "by_year" and parts[1] == variant:
            points.append((int(parts[2]), t))
    return sorted(points)


def svg_chart(times):
    """Cost per conversion against year, log scale: a hand-written SVG."""
    series = [("year search", "#c0392b", by_year(times, "search")),
              ("DayNumberToDate", "#2471a3", by_year(times, "ours"))]
    w, h, left, right, top, bottom = 640, 360, 70, 20, 30, 50
    lo = 10 ** math.floor(math.log10(min(t for _, _, p in series for _, t in p)))
    hi = 10 ** math.ceil(math.log10(max(t for _, _, p in series for _, t in p)))

    def x(year):
        return left + (w - left - right) * year / 65535

    def y(ns):
        return top + (h - top - bottom) * (1 - (math.log10(ns) - math.log10(lo)) /
                                           (math.log10(hi) - math.log10(lo)))

    e = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
         f'viewBox="0 0 {w} {h}" font-family="sans-serif" font-size="12">',
         f'<rect width="{w}" height="{h}" fill="white"/>',
         f'<text x="{w / 2}" y="18" text-anchor="middle" font-size="14">'
         'Cost of one day-number-to-date conversion by year</text>']
    decade = lo
    while decade <= hi:
        e.append(f'<line x1="{left}" y1="{y(decade):.1f}" x2="{w - right}" y2="{y(decade):.1f}" '
                 'stroke="#ddd"/>')
        label = (f"{decade:g} ns" if decade < 1e3 else f"{decade / 1e3:g} \u00b5s" if decade < 1e6
                 else f"{decade / 1e6:g} ms")
        e.append(f'<text x="{left - 6}" y="{y(decade) + 4:.1f}" text-anchor="end">{label}</text>')
        decade *= 10
    for year in range(0, 65536, 10000):
        e.append(f'<line x1="{x(year):.1f}" y1="{h - bottom}" x2="{x(year):.1f}" '
                 f'y2="{h - bottom + 5}" stroke="black"/>')
        e.append(f'<text x="{x(year):.1f}" y="{h - bottom + 18}" text-anchor="middle">{year}</text>')
    e.append(f'<line x1="{left}" y1="{h - bottom}" x2="{w - right}" y2="{h - bottom}" '
             'stroke="black"/>')
    e.append(f'<line x1="{left}" y1="{top}" x2="{left}" y2="{h - bottom}" stroke="black"/>')
    e.append(f'<text x="{(left + w - right) / 2}" y="{h - 12}" text-anchor="middle">year</text>')
    wrap = x(65493)
    e.append(f'<line x1="{wrap:.1f}" y1="{top}" x2="{wrap:.1f}" y2="{h - bottom}" stroke="#888" '
             'stroke-dasharray="4 3"/>')
    e.append(f'<text x="{wrap - 6:.1f}" y="{top + 60}" text-anchor="end" fill="#555">'
             'the search\u2019s 16-bit year wraps on 27 June 65493</text>')
    for i, (label, colour, points) in enumerate(series):
        if not points:
            continue
        path = " ".join(f"{x(a):.1f},{y(t):.1f}" for a, t in points)
        e.append(f'<polyline points="{path}" fill="none" stroke="{colour}" stroke-width="2"/>')
        for a, t in points:
            e.append(f'<circle cx="{x(a):.1f}" cy="{y(t):.1f}" r="3" fill="{colour}"/>')
        e.append(f'<rect x="{left + 12}" y="{top + 8 + 18 * i}" width="14" height="4" '
                 f'fill="{colour}"/>')
        e.append(f'<text x="{left + 32}" y="{top + 14 + 18 * i}">{label}</text>')
    e.append("</svg>")
    return "\n".join(e) + "\n"


def readme_section(runs, m):
    return "\n".join([
        README_BEGIN, reproduce_text(m), "",
        table(["goal", "target", "measured", "verdict"], goals(runs)), "",
        "All ratios: [bench/results.md](../bench/results.md).", "",
        "![cost of one conversion against year](../bench/cost_by_year.svg)", README_END])


def update_readme(readme, section):
    text = readme.read_text(encoding="utf-8")
    pattern = re.compile(re.escape(README_BEGIN) + ".*?" + re.escape(README_END), re.S)
    if not pattern.search(text):
        sys.exit(f"run.py: {readme} has no speed markers; add the lines\n{README_BEGIN}\n{README_END}")
    readme.write_text(pattern.sub(lambda _: section, text), encoding="utf-8")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    p.add_argument("--build-dir", default="build", help="CMake build folder (default: build)")
    p.add_argument("--smoke", action="store_true",
                   help="a few iterations into a scratch folder; proves the run, not the speed")
    p.add_argument("--runs", type=int, default=3,
                   help="whole runs, each figure the median of theirs (default: 3; 1 with --smoke)")
    p.add_argument("--repetitions", type=int, default=5)
    p.add_argument("--min-time", type=float, default=0.2, help="seconds per repetition")
    p.add_argument("--out", help="folder for results.md and cost_by_year.svg (default: bench/)")
    p.add_argument("--no-readme", action="store_true", help="leave docs/performance.md as it is")
    p.add_argument("--save-json", help="also keep the benchmarks' own JSON reports here")
    p.add_argument("--from-json", help="write the tables from saved reports instead of running")
    a = p.parse_args()
    if a.runs < 1:
        sys.exit(f"run.py: --runs must be at least 1, not {a.runs}")

    build_dir = pathlib.Path(a.build_dir)
    binary = build_dir / "bench" / "addins_bench"
    sql_binary = build_dir / "bench" / "sqlite_bench"
    m = machine(build_dir)
    if a.from_json:
        reports = json.loads(pathlib.Path(a.from_json).read_text(encoding="utf-8"))
        m["load"] = None  # that of the run, not of now
    elif not binary.exists():
        sys.exit(f"run.py: {binary} not found; build first: cmake --workflow --preset test")
    else:
        # Each run: the benchmarks, then the SQL benchmark where it was built.
        reports = []
        for _ in range(1 if a.smoke else a.runs):
            run = [run_benchmarks(binary, a.smoke, a.repetitions, a.min_time)]
            if sql_binary.exists():
                run.append(run_benchmarks(sql_binary, a.smoke, a.repetitions, a.min_time))
            reports.append(run)
    if a.save_json:
        pathlib.Path(a.save_json).write_text(json.dumps(reports, indent=1), encoding="utf-8")
    runs = []
    for run in reports:
        times = {}
        for report in run:
            times.update(cpu_times(report))
        runs.append(times)
    expected = [f"to_date/{v}/{c}" for v in ("ours", "chrono", "search") for c in CLASSES]
    expected += [f"export/ours/{e}" for e in EXPORTS]
    missing = [n for n in expected if n not in runs[0]]
    if missing:
        sys.exit(f"run.py: benchmarks missing from the report: {', '.join(missing)}")

    m["runs"] = len(runs)
    scratch = tempfile.mkdtemp(prefix="bench-") if a.smoke and not a.out else None
    out = pathlib.Path(a.out or scratch or ROOT / "bench")
    out.mkdir(parents=True, exist_ok=True)
    (out / "results.md").write_text(results_markdown(runs, m), encoding="utf-8")
    (out / "cost_by_year.svg").write_text(svg_chart(runs[0]), encoding="utf-8")
    if not a.smoke and not a.no_readme:
        update_readme(ROOT / "docs" / "performance.md", readme_section(runs, m))
    print((out / "results.md").read_text(encoding="utf-8"))
    if scratch:
        shutil.rmtree(scratch)
        print("run.py: smoke run passed")
    else:
        print(f"run.py: wrote {out / 'results.md'} and {out / 'cost_by_year.svg'}")


if __name__ == "__main__":
    main()
