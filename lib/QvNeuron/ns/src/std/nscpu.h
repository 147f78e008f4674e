#pragma once
// Which vector path the library's kernels take: the 256-bit (AVX2) path where the processor has
// it, unless the baseline (SSE2) path was forced, which tests do to compare both paths on the
// same input. Kernels with a 512-bit path take it where the processor has AVX-512BW, unless the
// 256-bit path was forced for the same reason.

bool ns_cpu_use_avx2();
bool ns_cpu_use_avx512bw();
void ns_cpu_force_baseline(bool on);
void ns_cpu_force_avx2(bool on);
