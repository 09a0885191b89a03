// SPDX-License-Identifier: MIT
#include "drg_info.h"
