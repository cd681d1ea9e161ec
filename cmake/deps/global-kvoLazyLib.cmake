# Libraries loaded on first use (global/kvoLazyLib.cpp): libcrypto, ICU's common library,
# libtiff, Little CMS 2, OpenJPEG and MagickWand (Debian libmagickwand-6.q16-dev). The modules that call them use their headers only; no
# target links them. Each library is opened by the versioned name (SONAME) of the one found
# here, so the program loads the ABI it was built against.
find_package(OpenSSL 3 REQUIRED)
find_package(TIFF REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TARVO_LAZY_ICU REQUIRED icu-uc)
pkg_check_modules(TARVO_LAZY_LCMS2 REQUIRED lcms2)
pkg_check_modules(TARVO_LAZY_OPENJP2 REQUIRED libopenjp2>=2.3)
pkg_check_modules(TARVO_LAZY_MAGICKWAND REQUIRED MagickWand)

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

target_include_directories(tarvo_global PUBLIC ${OPENSSL_INCLUDE_DIR} ${TIFF_INCLUDE_DIRS}
  ${TARVO_LAZY_ICU_INCLUDE_DIRS} ${TARVO_LAZY_LCMS2_INCLUDE_DIRS} ${TARVO_LAZY_OPENJP2_INCLUDE_DIRS})
# MagickWand's headers, with its build's quantum settings (its other flags, -fopenmp, are for
# linking it, which no target does), serve only the files that include them.
set(TARVO_MAGICKWAND_DEFINES ${TARVO_LAZY_MAGICKWAND_CFLAGS_OTHER})
list(FILTER TARVO_MAGICKWAND_DEFINES INCLUDE REGEX "^-D")
list(TRANSFORM TARVO_MAGICKWAND_DEFINES REPLACE "^-D" "")
set_source_files_properties(${CMAKE_SOURCE_DIR}/global/kvoLazyLib.cpp PROPERTIES
  INCLUDE_DIRECTORIES "${TARVO_LAZY_MAGICKWAND_INCLUDE_DIRS}"
  COMPILE_DEFINITIONS
  "KVO_SONAME_CRYPTO=\"${TARVO_SONAME_CRYPTO}\";KVO_SONAME_ICUUC=\"${TARVO_SONAME_ICUUC}\";KVO_SONAME_TIFF=\"${TARVO_SONAME_TIFF}\";KVO_SONAME_LCMS2=\"${TARVO_SONAME_LCMS2}\";KVO_SONAME_OPENJP2=\"${TARVO_SONAME_OPENJP2}\";KVO_SONAME_MAGICKWAND=\"${TARVO_SONAME_MAGICKWAND}\";${TARVO_MAGICKWAND_DEFINES}")
target_link_libraries(tarvo_global PUBLIC ${CMAKE_DL_LIBS})
