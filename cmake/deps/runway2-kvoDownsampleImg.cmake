# Image downsampling: images are cropped, resampled, turned grey and re-encoded through
# MagickWand (loaded on first use, global/kvoLazyLib.cpp), whose headers this source file needs.
set_source_files_properties(${CMAKE_SOURCE_DIR}/runway2/kvoDownsampleImg.cpp PROPERTIES
  INCLUDE_DIRECTORIES "${TARVO_MAGICKWAND_INCLUDE_DIRS}" COMPILE_DEFINITIONS "${TARVO_MAGICKWAND_DEFINES}")
