# Substitute fonts: zlib compresses large installed programs into the program cache.
find_package(ZLIB REQUIRED)
target_link_libraries(tarvo_ipd PUBLIC ZLIB::ZLIB)
