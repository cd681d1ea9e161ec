# Spell-check access: GNU Aspell (no pkg-config file on Debian) and ICU's character classes.
find_package(PkgConfig REQUIRED)
find_path(ASPELL_INCLUDE_DIR aspell.h REQUIRED)
find_library(ASPELL_LIBRARY aspell REQUIRED)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
target_include_directories(tarvo_global PUBLIC ${ASPELL_INCLUDE_DIR})
target_link_libraries(tarvo_global PUBLIC ${ASPELL_LIBRARY} PkgConfig::ICU_UC)
