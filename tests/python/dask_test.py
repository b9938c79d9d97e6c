"""An add-in function over a million rows on a Dask LocalCluster of two
worker processes gives the column that one process gives: the Function
travels to the workers pickled by path and name.
"""

import os
import unittest

import numpy as np
import pandas as pd

import addin

CHRONAL = os.environ["CHRONAL_LIBRARY"]
ROWS = 1_000_000


class DaskCluster(unittest.TestCase):
    def test_map_partitions_on_two_worker_processes(self):
        import dask.dataframe as dd
        from dask.distributed import Client, LocalCluster

        rng = np.random.default_rng(20)
        start = np.datetime64("1900-01-01", "D")
        frame = pd.DataFrame({
            "a": (start + rng.integers(0, 80000, ROWS)).astype("datetime64[ns]"),
            "b": (start + rng.integers(0, 80000, ROWS)).astype("datetime64[ns]"),
        })
        frame.loc[::1000, "a"] = pd.NaT
        months = addin.load(CHRONAL).Monate
        want = months(frame.a, frame.b, 0)

        def column(part):
            return pd.Series(months(part.a, part.b, 0), index=part.index)

        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          dashboard_address=None) as cluster, Client(cluster) as client:
            got = dd.from_pandas(frame, npartitions=4).map_partitions(
                column, meta=("months", "f8")).compute()
            workers = client.run(os.getpid)
        self.assertEqual(len(set(workers.values())), 2)
        self.assertNotIn(os.getpid(), workers.values())
        np.testing.assert_array_equal(got.to_numpy(), want)
        self.assertEqual(int(np.isnan(want).sum()), ROWS // 1000)


if __name__ == "__main__":
    unittest.main()
