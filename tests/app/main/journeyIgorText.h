#pragma once
// Python's reading of an Igor Text file the program wrote (its path the first argument): `text`,
// `waves` (name to a numpy array of its values), `scales` (name to the x start, step and unit of
// its SetScale) and `commands` (the X lines joined by ";"). A journey's own checks follow it.

namespace journey {

inline constexpr const char* kIgorTextWaves = R"py(
import sys, re, numpy as np
text = open(sys.argv[1], encoding='latin-1').read()
waves = {}
for name, body in re.findall(r'^WAVES\S*\t(\S+)\nBEGIN\n(.*?)END\n', text, re.S | re.M):
    waves[name] = np.array(body.split(), dtype=float)
scales = dict((n, (float(a), float(b), u)) for a, b, u, n in
              re.findall(r'SetScale/P x ([^,]+),([^,]+),"([^"]*)", (\w+)', text))
commands = ';'.join(l[2:] for l in text.splitlines() if l.startswith('X '))
)py";

} // namespace journey
