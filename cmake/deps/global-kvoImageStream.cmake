# Image streams and readers: libpng and libjpeg-turbo (version-62 interface); libtiff is loaded
# on first use (global-kvoLazyLib.cmake).
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(tarvo_global PUBLIC PNG::PNG JPEG::JPEG)
