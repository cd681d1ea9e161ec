# DCT decoder: libjpeg-turbo through its version-62 interface, loaded on first use
# (global-kvoLazyLib.cmake): headers only here.
find_package(JPEG REQUIRED)
target_include_directories(tarvo_ipd PUBLIC ${JPEG_INCLUDE_DIRS})
