# Colour management: Little CMS 2.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LCMS2 REQUIRED IMPORTED_TARGET lcms2)
target_link_libraries(tarvo_global PUBLIC PkgConfig::LCMS2)
