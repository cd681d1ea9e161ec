# Image streams and readers: libpng and libjpeg-turbo (version-62 interface), like libtiff
# loaded on first use (global-kvoLazyLib.cmake): headers only here.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_include_directories(tarvo_global PUBLIC ${PNG_INCLUDE_DIRS} ${JPEG_INCLUDE_DIRS})
target_compile_definitions(tarvo_global PUBLIC ${PNG_DEFINITIONS})
