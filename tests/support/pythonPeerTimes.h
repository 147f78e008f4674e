#pragma once
// The times of a Python peer that a benchmark runs once (beside pythonPeer.h, which benchmarks
// without Qt cannot include), on the same input, through Debian's
// /usr/bin/python3 (the default python3 may lack Debian's modules). The script prints one
// "name milliseconds" line per peer; the map is empty when it does not run.

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <unistd.h>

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

// The same peer run on `bytes` bytes at `data`, written to a temporary file whose path comes
// first among the arguments (`arguments` follow it); the file is removed afterwards.
inline std::map<std::string, double> pythonPeerTimesOnData(const std::string& script, const void* data, size_t bytes,
                                                           const std::string& arguments = {})
{
    std::map<std::string, double> times;
    char path[] = "/tmp/qvPeerInputXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return times;
    const bool written = ::write(fd, data, bytes) == ssize_t(bytes);
    ::close(fd);
    if (written)
        times = pythonPeerTimes(script, std::string(path) + " " + arguments);
    std::remove(path);
    return times;
}

// Puts ours and the peer's time (ms) and their ratio (ours / peer) into a benchmark's counters;
// the peer's two are left out when it did not run.
template <class State>
void reportPeerRatio(State& state, double oursMs, const std::map<std::string, double>& peers, const std::string& peer)
{
    state.counters["ours_ms"] = oursMs;
    const auto it = peers.find(peer);
    if (it != peers.end() && it->second > 0) {
        state.counters["peer_ms"] = it->second;
        state.counters["ratio"] = oursMs / it->second;
    }
}
