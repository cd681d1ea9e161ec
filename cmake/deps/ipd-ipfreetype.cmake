# Glyph rasterising and outline loading of installed and embedded fonts: FreeType 2, loaded on
# first use (global-kvoLazyLib.cmake): headers only here.
find_package(Freetype REQUIRED)
target_include_directories(tarvo_ipd PUBLIC ${FREETYPE_INCLUDE_DIRS})
