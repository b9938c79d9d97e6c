#!/usr/bin/python3
"""Monate over a 1,000,000-row datetime64 column: the addin module against
the fastest pandas/numpy expression of the same whole-month difference, a
Python loop over datetime, and a plain C++ loop over the same entry point
(and through the host library's call path, which the module takes).

    /usr/bin/python3 bench/python_bench.py [--build-dir build] [--rows N]

Needs a build with the Python module (cmake --workflow --preset python).
Each variant runs five times; each figure is the best run, and the ratios
are of those. The Python loop runs over a tenth of the rows, scaled up.
"""

import argparse
import datetime
import json
import pathlib
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent


def best(run, repeat=5):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        result = run()
        times.append(time.perf_counter() - start)
    return min(times), result


def months_numpy(a, b):
    """Whole months from a to b, an incomplete month dropped toward zero:
    numpy's datetime64 month and day arithmetic, no Python objects."""
    import numpy as np

    am, bm = a.astype("datetime64[M]"), b.astype("datetime64[M]")
    m = (bm - am).astype(np.int64)
    ad = (a.astype("datetime64[D]") - am).astype(np.int64)
    bd = (b.astype("datetime64[D]") - bm).astype(np.int64)
    return (m - ((m > 0) & (bd < ad)) + ((m < 0) & (bd > ad))).astype(np.float64)


def months_pandas(a, b):
    """The same with pandas' .dt accessors, as a pandas user writes it."""
    import numpy as np
    import pandas as pd

    a, b = pd.Series(a), pd.Series(b)
    m = ((b.dt.year - a.dt.year) * 12 + (b.dt.month - a.dt.month)).to_numpy()
    bd, ad = b.dt.day.to_numpy(), a.dt.day.to_numpy()
    return (m - ((m > 0) & (bd < ad)) + ((m < 0) & (bd > ad))).astype(np.float64)


def months_python(a, b):
    out = []
    for x, y in zip(a, b):
        m = (y.year - x.year) * 12 + (y.month - x.month)
        out.append(float(m - (m > 0 and y.day < x.day) + (m < 0 and y.day > x.day)))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=str(ROOT / "build"))
    parser.add_argument("--rows", type=int, default=1_000_000)
    args = parser.parse_args()
    build = pathlib.Path(args.build_dir).resolve()
    sys.path.insert(0, str(build / "python"))
    import numpy as np

    import addin

    chronal = addin.load(str(build / "chronal" / "libchronal.so"))
    rng = np.random.default_rng(20)
    start = np.datetime64("1990-01-01", "D")
    a = (start + rng.integers(0, 20000, args.rows)).astype("datetime64[ns]")
    b = (start + rng.integers(0, 20000, args.rows)).astype("datetime64[ns]")

    t_addin, got = best(lambda: chronal.Monate(a, b, 0))
    t_numpy, by_numpy = best(lambda: months_numpy(a, b))
    t_pandas, by_pandas = best(lambda: months_pandas(a, b))
    tenth = args.rows // 10
    pa = a[:tenth].astype("datetime64[D]").tolist()
    pb = b[:tenth].astype("datetime64[D]").tolist()
    t_python, by_python = best(lambda: months_python(pa, pb), repeat=3)
    t_python *= 10
    if not (np.array_equal(got, by_numpy) and np.array_equal(got, by_pandas)
            and np.array_equal(got[:tenth], by_python)):
        sys.exit("python_bench: the expressions disagree with Monate")
    loop = subprocess.run([str(build / "bench" / "monate_loop"),
                           str(build / "chronal" / "libchronal.so"), str(args.rows)],
                          capture_output=True, text=True, check=True)
    measured = json.loads(loop.stdout)
    t_cpp = measured["ns_per_row"] * args.rows * 1e-9
    t_host = measured["host_call_ns_per_row"] * args.rows * 1e-9

    rows = [("addin: chronal.Monate(a, b, 0)", t_addin),
            ("plain C++ loop over the entry point", t_cpp),
            ("C++ loop through the host library's call path", t_host),
            ("numpy datetime64 expression", t_numpy),
            ("pandas .dt expression", t_pandas),
            ("Python loop over datetime.date", t_python)]
    print(f"Monate over {args.rows:,} rows, best of 5 runs "
          f"({datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d}):\n")
    print("| variant | ms | ns/row | time / addin |")
    print("|---|---:|---:|---:|")
    for name, t in rows:
        print(f"| {name} | {t * 1e3:.1f} | {t * 1e9 / args.rows:.1f} | {t / t_addin:.2f} |")


if __name__ == "__main__":
    main()
