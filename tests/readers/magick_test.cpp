// SPDX-License-Identifier: MIT
#include "legacy_support.h"
