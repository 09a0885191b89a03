// SPDX-License-Identifier: MIT
// The largest single allocation since the last reset, to show that a header promising a
// huge picture costs no memory of that size. allocation_probe.cpp replaces the global
// operator new of the test program, which covers the libraries it loads too.
#pragma once

#include <cstddef>

namespace zarn_test {

void ResetLargestAllocation();
std::size_t LargestAllocation();

}  // namespace zarn_test
