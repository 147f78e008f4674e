#!/usr/bin/python3
# Times scipy.optimize.curve_fit on the points of lmStepBench.cpp (10^6 points of
# 1 + 5·exp(-0.7x) with a ripple), from the start values curveFit's guess gives, with the
# analytic Jacobian and with finite differences. Run with /usr/bin/python3; fitting_bench runs
# it with --times and reads one "name milliseconds" line per peer.
import sys
import time
import numpy as np
from scipy.optimize import curve_fit

n = 1000000
i = np.arange(n, dtype=np.float64)
x = 10.0 * i / (n - 1)
y = 1 + 5 * np.exp(-0.7 * x) + 0.01 * np.sin(i * 12.9898)

def model(x, a, b, c):
    return a + b * np.exp(c * x)

def jac(x, a, b, c):
    e = np.exp(c * x)
    return np.stack([np.ones_like(x), e, b * x * e], axis=1)

# curveFit's guess for model 2 on these points (the decay is C-shaped).
d = x[0] - x[-1]
p0 = [y[-1], (y[0] - y[-1]) / np.exp(x[0] / d), 1 / d]

def best(f, repeats=3):
    t = []
    for _ in range(repeats):
        s = time.perf_counter()
        r = f()
        t.append(time.perf_counter() - s)
    return min(t), r

times = '--times' in sys.argv[1:]
for name, key, kw in [('analytic jacobian', 'curve_fit_jacobian', {'jac': jac}),
                      ('finite differences', 'curve_fit_differences', {})]:
    t, (p, _) = best(lambda: curve_fit(model, x, y, p0=p0, method='lm', **kw))
    # One evaluation of the model and its Jacobian, the work of one step.
    t1, _ = best(lambda: (model(x, *p), jac(x, *p)), 10)
    if times:
        print('%s %.3f' % (key, 1000 * t))
        if kw:
            print('model_and_jacobian %.3f' % (1000 * t1))
    else:
        print('curve_fit %-18s %8.1f ms per fit  p = %s' % (name, 1000 * t, np.array2string(p, precision=6)))
        print('  one model+jacobian evaluation %8.2f ms' % (1000 * t1))
