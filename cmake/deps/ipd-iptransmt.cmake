# The machine-translation client reads and writes the service's JSON with cJSON.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TARVO_CJSON REQUIRED libcjson)
target_include_directories(tarvo_ipd PUBLIC ${TARVO_CJSON_INCLUDE_DIRS})
target_link_libraries(tarvo_ipd PUBLIC ${TARVO_CJSON_LINK_LIBRARIES})
