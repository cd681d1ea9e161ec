# Image streams and readers: libpng, libtiff and libjpeg-turbo (version-62 interface).
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(tarvo_global PUBLIC PNG::PNG TIFF::TIFF JPEG::JPEG)
