// SPDX-License-Identifier: MIT
// The platform's picture loaders (being written).
#pragma once
