# Glyph rasterising and outline loading of installed and embedded fonts: FreeType 2.
find_package(Freetype REQUIRED)
target_link_libraries(tarvo_ipd PUBLIC Freetype::Freetype)
