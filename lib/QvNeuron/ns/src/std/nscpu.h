#pragma once
// Which vector path the library's kernels take: the 256-bit (AVX2) path where the processor has
// it, unless the baseline (SSE2) path was forced, which tests do to compare both paths on the
// same input.

bool ns_cpu_use_avx2();
void ns_cpu_force_baseline(bool on);
