# Hyphenation: Unicode lower-casing and letter classes from ICU.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TARVO_HYPHENATE_ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(tarvo_global PUBLIC PkgConfig::TARVO_HYPHENATE_ICU)
