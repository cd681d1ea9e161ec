// Where installed fonts and the font cache live on this system: the system font folders
// (/usr/share/fonts, /usr/local/share/fonts, the user's $XDG_DATA_HOME/fonts and ~/.fonts,
// those that exist) and the cache file $XDG_CACHE_HOME/tarvo/fontcache.
#pragma once
#include <string>
#include <vector>

std::vector<std::string> platformFontFolders();
std::string platformFontCachePath();
