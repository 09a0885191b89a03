// SPDX-License-Identifier: MIT
#include "tiff.h"
