// SPDX-License-Identifier: MIT
// Placeholder: the tests arrive with the decoder.
#include "legacy_support.h"
