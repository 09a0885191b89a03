// SPDX-License-Identifier: MIT
// Loaded by the platform tests to check library loading and export binding.

extern "C" __attribute__((visibility("default"))) int ProbeAnswer(int x) { return x * 3 + 1; }
