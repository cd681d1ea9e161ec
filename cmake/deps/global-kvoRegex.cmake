# Regular-expression replace: PCRE.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBPCRE REQUIRED IMPORTED_TARGET libpcre)
target_link_libraries(tarvo_global PUBLIC PkgConfig::LIBPCRE)
