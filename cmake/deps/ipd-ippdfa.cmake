# The output intent of PDF/A saving: the sRGB ICC profile of colord-data, copied at build into
# the resource folder under the name the engine looks for.
set(TARVO_SRGB_PROFILE "/usr/share/color/icc/colord/sRGB.icc" CACHE FILEPATH "sRGB ICC profile of the PDF/A output intent")
if(EXISTS "${TARVO_SRGB_PROFILE}")
  configure_file("${TARVO_SRGB_PROFILE}" "${TARVO_RESOURCES_DIR}/outputintent.txt" COPYONLY)
else()
  message(WARNING "No sRGB profile at ${TARVO_SRGB_PROFILE} (colord-data): PDF/A saving will fail")
endif()
