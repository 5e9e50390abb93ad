"""Medians of nbformat.reads + nbformat.write and of nbformat.write alone of one notebook, in
milliseconds, over R runs."""
import io
import statistics
import sys
import time

import nbformat

path, runs = sys.argv[1], int(sys.argv[2])
text = open(path, encoding="utf-8").read()
both, write = [], []
for _ in range(runs):
    start = time.perf_counter()
    nb = nbformat.reads(text, 4)
    read_at = time.perf_counter()
    nbformat.write(nb, io.StringIO())
    end = time.perf_counter()
    both.append((end - start) * 1000)
    write.append((end - read_at) * 1000)
print(statistics.median(both), statistics.median(write))
