#pragma once
// The times of a Python peer that a benchmark runs once (beside pythonPeer.h, which benchmarks
// without Qt cannot include), on the same input, through Debian's
// /usr/bin/python3 (the default python3 may lack Debian's modules). The script prints one
// "name milliseconds" line per peer; the map is empty when it does not run.

#include <cstdio>
#include <map>
#include <string>

inline std::map<std::string, double> pythonPeerTimes(const std::string& script, const std::string& arguments = {})
{
    std::map<std::string, double> times;
    const std::string cmd = "/usr/bin/python3 '" + script + "' " + arguments;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char name[64];
        double ms;
        while (std::fscanf(p, "%63s %lf", name, &ms) == 2)
            times[name] = ms;
        pclose(p);
    }
    return times;
}
