# Document comparison: pages drawn by the renderer, renders compared through MagickWand
# (Debian libmagickwand-6.q16-dev), loaded on first use (global-kvoLazyLib.cmake): only its
# headers are used here, by the one file that includes them.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MAGICKWAND REQUIRED MagickWand)
set(TARVO_MAGICKWAND_DEFINES ${MAGICKWAND_CFLAGS_OTHER})
list(FILTER TARVO_MAGICKWAND_DEFINES INCLUDE REGEX "^-D")
list(TRANSFORM TARVO_MAGICKWAND_DEFINES REPLACE "^-D" "")
set_source_files_properties(${CMAKE_SOURCE_DIR}/runway2/kvoComparePDFs.cpp PROPERTIES
  INCLUDE_DIRECTORIES "${MAGICKWAND_INCLUDE_DIRS}" COMPILE_DEFINITIONS "${TARVO_MAGICKWAND_DEFINES}")
target_link_libraries(tarvo_runway2 PUBLIC tarvo_rip)
