// SPDX-License-Identifier: MIT
// TIFF windows through libtiff (being written).
#pragma once
