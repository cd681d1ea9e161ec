# Libraries loaded on first use (global/kvoLazyLib.cpp): libcrypto, ICU's common library,
# libtiff, Little CMS 2, OpenJPEG, MagickWand (with its two dozen dependencies), FreeType,
# libpng, libjpeg-turbo, libcurl (with its thirty), HarfBuzz, GNU Aspell, cJSON and tidy-html5. The
# modules that call them use their headers only; no target links them. Each library is opened by the versioned name (SONAME) of the one found
# here, so the program loads the ABI it was built against.
find_package(OpenSSL 3 REQUIRED)
find_package(TIFF REQUIRED)
find_package(Freetype REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TARVO_LAZY_ICU REQUIRED icu-uc)
pkg_check_modules(TARVO_LAZY_LCMS2 REQUIRED lcms2)
pkg_check_modules(TARVO_LAZY_OPENJP2 REQUIRED libopenjp2>=2.3)
pkg_check_modules(TARVO_LAZY_MAGICKWAND REQUIRED MagickWand)
pkg_check_modules(TARVO_LAZY_CURL REQUIRED libcurl)
pkg_check_modules(TARVO_LAZY_HARFBUZZ REQUIRED harfbuzz)
pkg_check_modules(TARVO_LAZY_CJSON REQUIRED libcjson)
pkg_check_modules(TARVO_LAZY_TIDY REQUIRED tidy)
# Aspell has no pkg-config file on Debian.
find_path(ASPELL_INCLUDE_DIR aspell.h REQUIRED)
find_library(ASPELL_LIBRARY aspell REQUIRED)

# The SONAME of the first shared library in the list.
function(tarvo_soname out)
  foreach(path ${ARGN})
    if(path MATCHES "\\.so")
      execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${path} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
      if(rc EQUAL 0 AND dump MATCHES "SONAME +([^ \n]+)")
        set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  message(FATAL_ERROR "No shared library with a SONAME among: ${ARGN}")
endfunction()

tarvo_soname(TARVO_SONAME_CRYPTO ${OPENSSL_CRYPTO_LIBRARY})
tarvo_soname(TARVO_SONAME_ICUUC ${TARVO_LAZY_ICU_LINK_LIBRARIES})
tarvo_soname(TARVO_SONAME_TIFF ${TIFF_LIBRARIES})
tarvo_soname(TARVO_SONAME_LCMS2 ${TARVO_LAZY_LCMS2_LINK_LIBRARIES})
tarvo_soname(TARVO_SONAME_OPENJP2 ${TARVO_LAZY_OPENJP2_LINK_LIBRARIES})
tarvo_soname(TARVO_SONAME_MAGICKWAND ${TARVO_LAZY_MAGICKWAND_LINK_LIBRARIES})
tarvo_soname(TARVO_SONAME_FREETYPE ${FREETYPE_LIBRARIES})
tarvo_soname(TARVO_SONAME_PNG ${PNG_LIBRARIES})
tarvo_soname(TARVO_SONAME_JPEG ${JPEG_LIBRARIES})
tarvo_soname(TARVO_SONAME_CURL ${TARVO_LAZY_CURL_LINK_LIBRARIES})
tarvo_soname(TARVO_SONAME_HARFBUZZ ${TARVO_LAZY_HARFBUZZ_LINK_LIBRARIES})
tarvo_soname(TARVO_SONAME_ASPELL ${ASPELL_LIBRARY})
tarvo_soname(TARVO_SONAME_CJSON ${TARVO_LAZY_CJSON_LINK_LIBRARIES})
tarvo_soname(TARVO_SONAME_TIDY ${TARVO_LAZY_TIDY_LINK_LIBRARIES})

# MagickWand's headers need its build's defines (quantum depth, HDRI); its OpenMP flag is for
# linking the library, which no target does.
set(magickDefines ${TARVO_LAZY_MAGICKWAND_CFLAGS_OTHER})
list(FILTER magickDefines INCLUDE REGEX "^-D")
list(TRANSFORM magickDefines REPLACE "^-D" "")

target_include_directories(tarvo_global PUBLIC ${OPENSSL_INCLUDE_DIR} ${TIFF_INCLUDE_DIRS} ${FREETYPE_INCLUDE_DIRS}
  ${TARVO_LAZY_ICU_INCLUDE_DIRS} ${TARVO_LAZY_LCMS2_INCLUDE_DIRS} ${TARVO_LAZY_OPENJP2_INCLUDE_DIRS}
  ${TARVO_LAZY_CURL_INCLUDE_DIRS} ${TARVO_LAZY_HARFBUZZ_INCLUDE_DIRS} ${ASPELL_INCLUDE_DIR}
  ${TARVO_LAZY_CJSON_INCLUDE_DIRS} ${TARVO_LAZY_TIDY_INCLUDE_DIRS})
# MagickWand's headers are wanted by the source files that call it (its macros stay out of the rest):
# this one, the comparison, page renders and downsampling (cmake/deps/runway2-*.cmake).
set(TARVO_MAGICKWAND_INCLUDE_DIRS ${TARVO_LAZY_MAGICKWAND_INCLUDE_DIRS} CACHE INTERNAL "")
set(TARVO_MAGICKWAND_DEFINES ${magickDefines} CACHE INTERNAL "")
set_source_files_properties(${CMAKE_SOURCE_DIR}/global/kvoLazyLib.cpp PROPERTIES
  INCLUDE_DIRECTORIES "${TARVO_MAGICKWAND_INCLUDE_DIRS}"
  COMPILE_DEFINITIONS
  "${TARVO_MAGICKWAND_DEFINES};KVO_SONAME_CRYPTO=\"${TARVO_SONAME_CRYPTO}\";KVO_SONAME_ICUUC=\"${TARVO_SONAME_ICUUC}\";KVO_SONAME_TIFF=\"${TARVO_SONAME_TIFF}\";KVO_SONAME_LCMS2=\"${TARVO_SONAME_LCMS2}\";KVO_SONAME_OPENJP2=\"${TARVO_SONAME_OPENJP2}\";KVO_SONAME_MAGICKWAND=\"${TARVO_SONAME_MAGICKWAND}\";KVO_SONAME_FREETYPE=\"${TARVO_SONAME_FREETYPE}\";KVO_SONAME_PNG=\"${TARVO_SONAME_PNG}\";KVO_SONAME_JPEG=\"${TARVO_SONAME_JPEG}\";KVO_SONAME_CURL=\"${TARVO_SONAME_CURL}\";KVO_SONAME_HARFBUZZ=\"${TARVO_SONAME_HARFBUZZ}\";KVO_SONAME_ASPELL=\"${TARVO_SONAME_ASPELL}\";KVO_SONAME_CJSON=\"${TARVO_SONAME_CJSON}\";KVO_SONAME_TIDY=\"${TARVO_SONAME_TIDY}\"")
target_link_libraries(tarvo_global PUBLIC ${CMAKE_DL_LIBS})
