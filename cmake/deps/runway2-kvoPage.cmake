# Runway pages: smoothed zone renders are halved through MagickWand (loaded on first use,
# global/kvoLazyLib.cpp), whose headers this one source file needs.
set_source_files_properties(${CMAKE_SOURCE_DIR}/runway2/kvoPage.cpp PROPERTIES
  INCLUDE_DIRECTORIES "${TARVO_MAGICKWAND_INCLUDE_DIRS}" COMPILE_DEFINITIONS "${TARVO_MAGICKWAND_DEFINES}")
