# Times the peers of the hand-over benchmark on the values the benchmark wrote (float64, raw):
#   savetxt_ms   numpy.savetxt of all values, one per line ("%.17g", the shortest form numpy has
#                that keeps every double exactly, as the Igor Text writer does)
#   openpyxl_ms  a workbook of the first rows x cols values with a scatter chart of one series per
#                column after the first (x values in the first column), written by openpyxl
# Each is the best of `repeats` runs, in milliseconds.
import os, sys, tempfile, time
import numpy as np
import openpyxl
from openpyxl.chart import Reference, ScatterChart, Series

path, rows, cols, repeats = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
values = np.fromfile(path, dtype=np.float64)
out = tempfile.mkdtemp()

def best(f):
    t = []
    for _ in range(repeats):
        s = time.perf_counter()
        f()
        t.append((time.perf_counter() - s) * 1000)
    return min(t)

def savetxt():
    np.savetxt(os.path.join(out, "w.txt"), values, fmt="%.17g")

cells = values[: rows * cols].reshape(rows, cols).tolist()

def workbook():
    book = openpyxl.Workbook()
    ws = book.active
    ws.title = "data"
    for r in cells:
        ws.append(r)
    chart = ScatterChart()
    chart.title = "courses"
    x = Reference(ws, min_col=1, min_row=1, max_row=rows)
    for c in range(2, cols + 1):
        s = Series(Reference(ws, min_col=c, min_row=1, max_row=rows), x, title=str(c))
        s.marker.symbol = "none"
        chart.series.append(s)
    ws.add_chart(chart, "L2")
    book.save(os.path.join(out, "w.xlsx"))

print("savetxt_ms", best(savetxt))
print("openpyxl_ms", best(workbook))
for n in os.listdir(out):
    os.remove(os.path.join(out, n))
os.rmdir(out)
