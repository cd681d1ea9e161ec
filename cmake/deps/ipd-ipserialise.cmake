# PDF writer: zlib deflates cross-reference streams.
find_package(ZLIB REQUIRED)
target_link_libraries(tarvo_ipd PUBLIC ZLIB::ZLIB)
