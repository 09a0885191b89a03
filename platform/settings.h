// SPDX-License-Identifier: MIT
// Private-profile (.ini) lookup with the rules of the Windows function
// GetPrivateProfileStringA.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// The Windows directory, where a settings file named without a directory is found:
// $WINDIR when set and not empty, else $XDG_CONFIG_HOME, else ~/.config.
std::string WindowsDirectory();

// Reads `key` of `section` from the settings file `fileName` (a bare name is looked up
// in WindowsDirectory()). Section and key names match without regard to letter case;
// the first matching section and key win. A missing file, section or key gives
// `defaultValue`; a key present with an empty value gives "". Blanks around the name
// and the value are dropped, and one pair of matching quotes around the value too.
// The result is cut to `size` - 1 characters (empty when size is 0), as the Windows
// function cuts what it copies into a buffer of `size` characters.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, std::size_t size,
                                    const std::string& fileName);

}  // namespace platform
