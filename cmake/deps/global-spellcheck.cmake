# Spell-check access: GNU Aspell (no pkg-config file on Debian); ICU's character classes are
# loaded on first use (global-kvoLazyLib.cmake).
find_path(ASPELL_INCLUDE_DIR aspell.h REQUIRED)
find_library(ASPELL_LIBRARY aspell REQUIRED)
target_include_directories(tarvo_global PUBLIC ${ASPELL_INCLUDE_DIR})
target_link_libraries(tarvo_global PUBLIC ${ASPELL_LIBRARY})
