# Case mappings, character classes and UTF-8 conversion of the utility module.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TARVO_ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(tarvo_global PUBLIC PkgConfig::TARVO_ICU_UC)
