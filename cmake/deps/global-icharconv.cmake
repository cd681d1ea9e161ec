# Character properties, case mappings and encoding converters: ICU's common library.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(tarvo_global PUBLIC PkgConfig::ICU_UC)
