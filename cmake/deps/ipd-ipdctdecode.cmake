# DCT decoder: libjpeg-turbo through its version-62 interface.
find_package(JPEG REQUIRED)
target_link_libraries(tarvo_ipd PUBLIC JPEG::JPEG)
