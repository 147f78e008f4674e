#pragma once
// How many CPUs this process may run on, for sizing every team of worker threads (the global
// queues' pool, FFTW's plans, the analyses' own splits).

/// The CPUs in the calling thread's affinity mask (the process's CPU set, as `taskset` or a
/// container's cpuset leave it, unless the thread was pinned on its own), read afresh on every
/// call; at least 1. The machine's core count overstates what a pinned process can use, and a
/// team sized from it only adds threads that wait for each other's turn on the same cores.
int qvUsableCpuCount();
