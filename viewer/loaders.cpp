// SPDX-License-Identifier: MIT
#include "loaders.h"
