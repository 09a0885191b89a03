// SPDX-License-Identifier: MIT
// The DRG information of a GeoTIFF (being written).
#pragma once
