# ZIP writer: raw deflate from zlib.
find_package(ZLIB REQUIRED)
target_link_libraries(tarvo_global PUBLIC ZLIB::ZLIB)
