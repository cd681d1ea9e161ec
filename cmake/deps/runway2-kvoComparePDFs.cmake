# Document comparison: pages drawn by the renderer, renders compared through MagickWand
# (Debian libmagickwand-6.q16-dev), which is loaded on first use (global/kvoLazyLib.cpp: its
# headers come with tarvo_global; a new MagickWand call needs one KVO_LAZY line there).
target_link_libraries(tarvo_runway2 PUBLIC tarvo_rip)
set_source_files_properties(${CMAKE_SOURCE_DIR}/runway2/kvoComparePDFs.cpp PROPERTIES
  INCLUDE_DIRECTORIES "${TARVO_MAGICKWAND_INCLUDE_DIRS}" COMPILE_DEFINITIONS "${TARVO_MAGICKWAND_DEFINES}")
