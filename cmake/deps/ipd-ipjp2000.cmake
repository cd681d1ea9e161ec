# JPX decoder: OpenJPEG 2.
find_package(PkgConfig REQUIRED)
pkg_check_modules(OPENJP2 REQUIRED IMPORTED_TARGET libopenjp2>=2.3)
target_link_libraries(tarvo_ipd PUBLIC PkgConfig::OPENJP2)
