"""Median time of nbformat.read + nbformat.write of one notebook, in milliseconds, over R runs."""
import io
import statistics
import sys
import time

import nbformat

path, runs = sys.argv[1], int(sys.argv[2])
text = open(path, encoding="utf-8").read()
times = []
for _ in range(runs):
    start = time.perf_counter()
    nb = nbformat.reads(text, 4)
    out = io.StringIO()
    nbformat.write(nb, out)
    times.append((time.perf_counter() - start) * 1000)
print(statistics.median(times))
