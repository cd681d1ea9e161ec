# HTTP access: libcurl.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBCURL REQUIRED IMPORTED_TARGET libcurl)
target_link_libraries(tarvo_global PUBLIC PkgConfig::LIBCURL)
