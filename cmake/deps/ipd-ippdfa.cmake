# The output intent of PDF/A saving: the sRGB ICC profile of colord-data, copied at build into
# the resource folder under the name the engine looks for.
set(TARVO_SRGB_PROFILE "/usr/share/color/icc/colord/sRGB.icc" CACHE FILEPATH "sRGB ICC profile of the PDF/A output intent")
if(EXISTS "${TARVO_SRGB_PROFILE}")
  configure_file("${TARVO_SRGB_PROFILE}" "${TARVO_RESOURCES_DIR}/outputintent.txt" COPYONLY)
else()
  message(WARNING "No sRGB profile at ${TARVO_SRGB_PROFILE} (colord-data): PDF/A saving will fail")
endif()
# The CMYK profile of colour management (CMYK colours shown and converted as printed on a SWOP
# press): ghostscript's SWOP profile, copied at build into the resource folder under the name the
# program opens. Without it the CMYK conversions keep their plain formula.
set(TARVO_CMYK_PROFILE "/usr/share/color/icc/ghostscript/default_cmyk.icc" CACHE FILEPATH "CMYK ICC profile of colour management")
if(EXISTS "${TARVO_CMYK_PROFILE}")
  configure_file("${TARVO_CMYK_PROFILE}" "${TARVO_RESOURCES_DIR}/profiles/USWebCoatedSWOP.icc" COPYONLY)
else()
  message(WARNING "No CMYK profile at ${TARVO_CMYK_PROFILE} (ghostscript): CMYK colours use the plain formula")
endif()
