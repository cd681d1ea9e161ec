# Document comparison: pages drawn by the renderer, renders compared through MagickWand
# (Debian libmagickwand-6.q16-dev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(MAGICKWAND REQUIRED IMPORTED_TARGET MagickWand)
target_link_libraries(tarvo_runway2 PUBLIC tarvo_rip PRIVATE PkgConfig::MAGICKWAND)
