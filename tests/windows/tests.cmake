# Tests of the program's shell: utilities, settings, command line, branding binder, document
# (GUI-free, run without a display), and the window program itself under a virtual X server.
set(windows_tests strTable profile crashReport Plumex TaviCommandLineInfo CorvanPreferences TaskDialogs ViewModes
    CommandStates TaviTrackers TaviSelectRect TextEditor TaviSelectObj AnnotMaster AnnotWidget TaviZipArchive FindSteps TaviTransform PaneLists RulerModel CorvanRect UpdateCheck SignatureTrustWin InterfaceLanguages ContextMenus FontNameReplacements FontFamilies ToolbarLayout FrameState ControlModels PickerColour
    KestuWinUtils CorvanSpell MouseTools InstantTrans OnlineService RtfReader AppServices RibbonModel
    CWebAccess DigitalSigWinCert XHtmlMarkup XHtmlTree)
if(TARGET tarvo_runway2)
  list(APPEND windows_tests CorvanTaviDoc FindResultRows)
endif()
list(APPEND windows_tests CloneBitmap)
if(TARGET tarvo_corvan3)
  list(APPEND windows_tests ExportServices)
endif()
if(TARGET tarvo_ocrscan AND TARGET tarvo_runway2)
  list(APPEND windows_tests OCR)
endif()
# The start folder of file dialogs (a file-system rule of the GUI layer, built in here).
list(APPEND windows_tests FileDialogFolders)
set(windows_test_sources)
foreach(m ${windows_tests})
  list(APPEND windows_test_sources ${CMAKE_CURRENT_LIST_DIR}/test_${m}.cpp)
endforeach()
add_executable(windows_tests ${windows_test_sources})
target_link_libraries(windows_tests PRIVATE tarvo_tavicore tarvo_testsupport GTest::gtest GTest::gtest_main)
target_compile_definitions(windows_tests PRIVATE TEST_SOURCE_DIR="${CMAKE_CURRENT_LIST_DIR}")
target_sources(windows_tests PRIVATE ${CMAKE_SOURCE_DIR}/platform/ui/folders.cpp)
tarvo_plain_test_objects(windows_tests)
tarvo_register_gtests(windows_tests 2 300)

# A branding library that exports only the company name.
add_library(windows_test_brand SHARED ${CMAKE_CURRENT_LIST_DIR}/brand_company.cpp)
set_target_properties(windows_test_brand PROPERTIES PREFIX "" OUTPUT_NAME "brand_company")
# A branding library with menu images and hooks of its own.
add_library(windows_test_brand_images SHARED ${CMAKE_CURRENT_LIST_DIR}/brand_menu_images.cpp)
set_target_properties(windows_test_brand_images PROPERTIES PREFIX "" OUTPUT_NAME "brand_menu_images")
target_include_directories(windows_test_brand_images PRIVATE ${CMAKE_SOURCE_DIR})
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/test_Plumex.cpp PROPERTIES
  COMPILE_DEFINITIONS "TEST_BRAND_LIBRARY=\"$<TARGET_FILE:windows_test_brand>\";TEST_BRAND_IMAGES_LIBRARY=\"$<TARGET_FILE:windows_test_brand_images>\"")
add_dependencies(windows_tests windows_test_brand windows_test_brand_images)
# The edition Dorvanta's own library, loaded as the program loads it.
if(TARGET plumex)
  set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/test_Plumex.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS "TEST_DORVANTA_DIR=\"$<TARGET_FILE_DIR:plumex>\"")
  add_dependencies(windows_tests plumex)
endif()

# The remembered password against a real Secret Service: a private session bus and key ring.
find_program(DBUS_RUN_SESSION dbus-run-session)
if(TARGET tarvo_secret AND DBUS_RUN_SESSION)
  add_test(NAME windows_secret_store
           COMMAND ${DBUS_RUN_SESSION} -- bash ${CMAKE_CURRENT_LIST_DIR}/secret_service.sh $<TARGET_FILE:windows_tests>)
  set_tests_properties(windows_secret_store PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77
    ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR}")
endif()

if(TARGET tarvo)
  # A branding library that builds a ribbon, named "<product>Sup.so" for the product the GUI
  # test names (TARVO_TEST_PRODUCT=RibbonTest); the test links it into an installation folder.
  find_package(wxWidgets 3.2 COMPONENTS ribbon aui core base)
  add_library(windows_test_brand_ribbon SHARED ${CMAKE_CURRENT_LIST_DIR}/brand_ribbon.cpp)
  set_target_properties(windows_test_brand_ribbon PROPERTIES PREFIX "" OUTPUT_NAME "RibbonTestSup"
                        LIBRARY_OUTPUT_DIRECTORY $<TARGET_FILE_DIR:tarvo>)
  target_include_directories(windows_test_brand_ribbon PRIVATE ${CMAKE_SOURCE_DIR} ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(windows_test_brand_ribbon PRIVATE ${wxWidgets_DEFINITIONS})
  # Without the sanitizer's type checks: the program's classes have no type records the
  # library could reach.
  target_compile_options(windows_test_brand_ribbon PRIVATE ${wxWidgets_CXX_FLAGS} -fno-sanitize=vptr)
  target_link_libraries(windows_test_brand_ribbon PRIVATE ${wxWidgets_LIBRARIES})
  add_dependencies(tarvo windows_test_brand_ribbon)
  # The branding library's partner for the branded edition's check ("libzorv_inet2.so").
  add_library(windows_test_zorv SHARED ${CMAKE_CURRENT_LIST_DIR}/zorv_stub.cpp)
  set_target_properties(windows_test_zorv PROPERTIES PREFIX "" OUTPUT_NAME "libzorv_inet2"
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/zorv)
  add_dependencies(tarvo windows_test_zorv plumex)
  find_program(XVFB_RUN xvfb-run)
  find_program(XDOTOOL xdotool)
  if(XVFB_RUN AND XDOTOOL)
    # One program check: the script run under its own virtual X server (and session bus with
    # DBUS), given the program and ARGS; exit 77 means a tool it needs is missing.
    function(tarvo_gui_test name script)
      cmake_parse_arguments(G "DBUS;NO_HOME" "TIMEOUT;SCREEN;PART" "ARGS" ${ARGN})
      # Each check is written to end well within 90 s on two cores; its limit (180 s unless it
      # says more) leaves room for a machine loaded by other work.
      if(NOT G_TIMEOUT)
        set(G_TIMEOUT 300)
      endif()
      if(NOT G_SCREEN)
        set(G_SCREEN 1280x1024x24)
      endif()
      set(bus)
      if(G_DBUS)
        set(bus ${DBUS_RUN_SESSION} --)
      endif()
      set(env "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gui_leaks.supp")
      if(NOT G_NO_HOME)
        set(env "TARVO_HOME=${TARVO_RESOURCES_DIR};${env}")
      endif()
      # PART: one part of a script that runs as several checks (gui_lib.sh's in_part).
      if(G_PART)
        set(env "${env};TARVO_GUI_PART=${G_PART}")
      endif()
      if(name STREQUAL "")
        set(test windows_gui)
      else()
        set(test windows_gui_${name})
      endif()
      # Each check starts looking for a free display at a number of its own: checks started at
      # the same moment otherwise pick the same number, and one of them runs without a display.
      get_property(serial GLOBAL PROPERTY TARVO_GUI_TEST_SERIAL)
      if(NOT serial)
        set(serial 0)
      endif()
      math(EXPR serial "${serial} + 1")
      set_property(GLOBAL PROPERTY TARVO_GUI_TEST_SERIAL ${serial})
      math(EXPR display "100 + 10 * ${serial}")
      add_test(NAME ${test}
               COMMAND ${XVFB_RUN} -a -n ${display} -s "-screen 0 ${G_SCREEN}" ${bus}
                       bash ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/gui_${script}.sh $<TARGET_FILE:tarvo> ${G_ARGS})
      # COST: the long program checks start first, so that a run does not end waiting on one.
      # PROCESSORS: a check keeps the program, the X server and its tools busy at once, about two
      # cores while it works; counted as one, twice as many ran at once as the cores could serve
      # and the slowest passed their time limits.
      set_tests_properties(${test} PROPERTIES TIMEOUT ${G_TIMEOUT} SKIP_RETURN_CODE 77 ENVIRONMENT "${env}"
                           COST 30 PROCESSORS 2)
    endfunction()
    tarvo_gui_test("" test TIMEOUT 600 ARGS ${TARVO_SHARED_DIR}/corpus $<TARGET_FILE:ipdtool>)
    # The frame's find dialog and transform panel.
    tarvo_gui_test(services services ARGS ${TARVO_SHARED_DIR}/corpus)
    # Replace All in page batches saved under a new name (gui_findrep.sh --full: 200 pages).
    tarvo_gui_test(findrep findrep TIMEOUT 180 PART main)
    # Its hyperlinks, redaction and colour dialog.
    tarvo_gui_test(findrep_links findrep TIMEOUT 180 PART links)
    # Start-up questions (interface language), the update address check and right-click menus.
    tarvo_gui_test(shell shell NO_HOME ARGS ${TARVO_SHARED_DIR}/corpus ${TARVO_RESOURCES_DIR})
    # The comments pane and the rulers.
    tarvo_gui_test(panes panes ARGS ${TARVO_SHARED_DIR}/corpus)
    # Comments: the pane's rows, edits and group delete; the comment and form-field tools.
    tarvo_gui_test(annots annots ARGS ${TARVO_SHARED_DIR}/corpus)
    # Page thumbnails: pictures, drag to reorder, Delete, a dropped file (on a tall screen).
    tarvo_gui_test(thumbs thumbs TIMEOUT 180 SCREEN 1280x2000x24 ARGS ${TARVO_SHARED_DIR}/corpus)
    # Layers: the tree of the Order, a layer hidden on screen, a rename saved.
    tarvo_gui_test(layers layers ARGS ${TARVO_SHARED_DIR}/corpus)
    # Start-up requests: several files, a new document, a picture, the first-run language.
    tarvo_gui_test(start start ARGS ${TARVO_SHARED_DIR}/corpus)
    # The command line's page, view, missing and foreign files, and a later start handing its
    # file over; the crash report and the recovery copy offered at the next start.
    foreach(script cmdline crash)
      tarvo_gui_test(${script} ${script} TIMEOUT 180 ARGS ${TARVO_SHARED_DIR}/corpus)
    endforeach()
    # Damaged files: a damaged font drawn with a substitute and named, a repaired file named.
    tarvo_gui_test(damaged damaged ARGS ${TARVO_SHARED_DIR}/corpus)
    # The frame's toolbars, the navigation toolbar's boxes and the security icon.
    tarvo_gui_test(bars bars ARGS ${TARVO_SHARED_DIR}/corpus)
    # The window's look: toolbar pictures, menu keys, canvas, status text, the current tool.
    tarvo_gui_test(window window ARGS ${TARVO_SHARED_DIR}/corpus)
    # Typing letters a subset font lacks, a save onto a full disk.
    tarvo_gui_test(edits edits ARGS ${TARVO_SHARED_DIR}/corpus)
    # The text clipboard: a copied word on the system clipboard, rich text of another program pasted.
    tarvo_gui_test(surface surface ARGS ${TARVO_SHARED_DIR}/corpus)
    # The colour picker: models, swatches, a selection's fill applied, Cancel changing nothing.
    tarvo_gui_test(colours colours)
    # The page-labels dialog from the Pages menu: ranges added, replaced and refused, saved.
    tarvo_gui_test(labels labels TIMEOUT 180)
    # Word Count: a groff page of 1,000 words (the shown total read through the accessibility
    # tree, which needs a session bus), texlive manuals and samples against pdftotext, pages 3-2
    # refused.
    if(DBUS_RUN_SESSION)
      tarvo_gui_test(wordcount wordcount DBUS ARGS ${TARVO_SHARED_DIR}/corpus)
    else()
      tarvo_gui_test(wordcount wordcount ARGS ${TARVO_SHARED_DIR}/corpus)
    endif()
    # The character palette: a glyph found by search and inserted at the caret (a Type 1 subset,
    # a TrueType subset numbering its glyphs from 1), the dialog whole at 1x and 1.5x.
    tarvo_gui_test(charpalette charpalette ARGS ${TARVO_SHARED_DIR}/corpus)
    # Auto Correct of a font whose ToUnicode is one letter off: the saved text near the truth;
    # without recognition data refused, naming the package, the file unchanged.
    tarvo_gui_test(autocorrect autocorrect TIMEOUT 180)
    # Document > Fonts...: one row per font as pdffonts lists them, embedded and Unicode marks,
    # whole at 1x and 1.5x; Remap opens the remapping of the chosen font.
    tarvo_gui_test(docfonts docfonts ARGS ${TARVO_SHARED_DIR}/corpus)
    # File > Font Report...: an HTML report naming the unembedded fonts goes to the desktop's
    # opener; a missing character set file is refused.
    tarvo_gui_test(fontreport fontreport ARGS ${TARVO_SHARED_DIR}/corpus)
    # The text spacing panel, rise and horizontal scale dialogs on a groff line: the changes
    # as mutool reads them, refusals, undo; each dialog whole at 1x and 1.5x.
    tarvo_gui_test(textdialogs textdialogs DBUS TIMEOUT 180 PART text)
    tarvo_gui_test(textdialogs_spell textdialogs DBUS TIMEOUT 180 PART spell)
    tarvo_gui_test(textdialogs_large textdialogs DBUS TIMEOUT 180 PART large)
    # The security dialog: 256-bit AES with both passwords and restricted permissions saved, a
    # 3-character open password at 128-bit refused with nothing written.
    tarvo_gui_test(security security TIMEOUT 180)
    # The multi-file dialogs on screen, judged whole through the accessibility tree: Join (start
    # folder, ranges, refusals by name, the joined file, the folder kept across runs) and Bates
    # numbering through the header and footer dialog; document properties and their security link.
    if(DBUS_RUN_SESSION)
      foreach(name join bates docprops)
        tarvo_gui_test(${name} ${name} TIMEOUT 180 DBUS ARGS ${TARVO_SHARED_DIR}/corpus)
      endforeach()
      # Form fields: a push button's properties sheet and submit options (whole at 1x and
      # 1.5x), its submission to the test's own server on 127.0.0.1.
      tarvo_gui_test(forms forms TIMEOUT 180 DBUS PART submit ARGS ${TARVO_SHARED_DIR}/corpus)
      tarvo_gui_test(forms_fill forms TIMEOUT 180 DBUS PART fill ARGS ${TARVO_SHARED_DIR}/corpus)
      # Digitally Sign with a .p12 file and a token's certificate, judged by pdfsig. One run: each
      # step signs or checks what the step before saved (on two loaded cores near 160 s).
      tarvo_gui_test(signing signing TIMEOUT 300 DBUS ARGS ${TARVO_SHARED_DIR}/corpus)
      # The portfolio pane: thumbnails, a dragged row saved, deleting all refused, export, the
      # file properties and File > New's choice.
      tarvo_gui_test(portfolio portfolio TIMEOUT 180 DBUS ARGS $<TARGET_FILE:ipdtool> ${TARVO_SHARED_DIR}/corpus)
      # The image tag (name and fit mode in the picture's own dictionary, its bytes kept) and
      # the user restrictions on sample 003.
      tarvo_gui_test(docdialogs docdialogs TIMEOUT 180 DBUS ARGS ${TARVO_SHARED_DIR}/corpus)
    endif()
    # The branded edition: the library's exports and ribbon definitions, the ribbon with its
    # context tabs and the partner's menu, classic menus and the partner's restart.
    if(TARGET plumex)
      tarvo_gui_test(brand brand TIMEOUT 180 ARGS ${TARVO_SHARED_DIR}/corpus $<TARGET_FILE:plumex>
                     $<TARGET_FILE:windows_test_zorv> ${PLUMEX_RIBBON_DIR})
    endif()
    # Dialogs on screen: the Crop Pages dialog opened from the crop tool, every control whole.
    tarvo_gui_test(dialogs dialogs ARGS ${TARVO_SHARED_DIR}/corpus)
    # Local translation: export and import through their dialogs.
    tarvo_gui_test(translate translate ARGS ${TARVO_SHARED_DIR}/corpus)
    # Auto-translate of a page against local stand-ins of the translation and tracking services.
    tarvo_gui_test(autotrans autotrans ARGS ${TARVO_SHARED_DIR}/corpus)
    # Export and import of XLIFF and Download Final PDF through local stand-ins of the online
    # translation service.
    tarvo_gui_test(online online TIMEOUT 600 ARGS ${TARVO_SHARED_DIR}/corpus)
    # The page view: wheel scrolling and zooming, a resize at fit width.
    tarvo_gui_test(view view ARGS ${TARVO_SHARED_DIR}/corpus)
    # The Pages menu: delete, rotate, crop, insert, move and a blank page on a manual, undone in part.
    tarvo_gui_test(pages pages ARGS ${TARVO_SHARED_DIR}/corpus)
    # Every page dialog and colour picker whole at two text scales (judged through the
    # accessibility tree too), reached by Tab, closed by Escape unchanged.
    if(DBUS_RUN_SESSION)
      tarvo_gui_test(pagedialogs pagedialogs DBUS PART pages ARGS ${TARVO_SHARED_DIR}/corpus)
      tarvo_gui_test(pagedialogs_others pagedialogs DBUS PART others ARGS ${TARVO_SHARED_DIR}/corpus)
      tarvo_gui_test(pagedialogs_large pagedialogs DBUS ARGS ${TARVO_SHARED_DIR}/corpus 1.5)
      # The Preferences and export preferences sheets: every page whole at two text scales;
      # settings chosen, stored in the document and the settings file, read back.
      tarvo_gui_test(prefs prefs DBUS TIMEOUT 180 ARGS ${TARVO_SHARED_DIR}/corpus)
      tarvo_gui_test(prefs_large prefs DBUS ARGS ${TARVO_SHARED_DIR}/corpus 1.5)
      # The font, word count, change log, spelling and substitution dialogs whole at two text
      # scales (through the accessibility tree), every enabled control reached by Tab, closed
      # by Escape.
      tarvo_gui_test(textsweep textsweep DBUS TIMEOUT 180 ARGS ${TARVO_SHARED_DIR}/corpus)
      tarvo_gui_test(textsweep_large textsweep DBUS TIMEOUT 180 ARGS ${TARVO_SHARED_DIR}/corpus 1.5)
    endif()
    # Watermarks, objects cloned across pages and image resampling through their dialogs.
    tarvo_gui_test(watermark watermark TIMEOUT 180)
    tarvo_gui_test(clone clone TIMEOUT 180)
    tarvo_gui_test(resample resample TIMEOUT 180)
    # Keys and mouse tools: the key tables in force by context, the user's key changes, Escape.
    tarvo_gui_test(interact interact ARGS ${TARVO_SHARED_DIR}/corpus)
    # The text recognition and scanner dialogs (opened through TARVO_TEST_DIALOG), their saved
    # files checked as ocr_check.py checks the command-line tool's; 77 when a tool is missing.
    if(TARGET tarvo_ocrscan)
      tarvo_gui_test(ocr ocr ARGS ${CMAKE_SOURCE_DIR}/tests/tools/data/sane)
    endif()
    tarvo_gui_test(frame frame ARGS ${TARVO_SHARED_DIR}/corpus)
    # Links that leave the program: a web link asks first (No, Yes to a recording xdg-open), a
    # link to a program is refused.
    tarvo_gui_test(links links TIMEOUT 180 DBUS ARGS ${TARVO_SHARED_DIR}/corpus)
    # Compare PDFs: a file against itself is the same, a stamped copy splits the frame with
    # its differences listed.
    tarvo_gui_test(compare compare TIMEOUT 180 ARGS ${TARVO_SHARED_DIR}/corpus)
    # Printing with "/p" to the test's own print server and PDF queue: pages as their sources,
    # a locked copy refused, a failed stripe ending the job; 77 without root or the server.
    tarvo_gui_test(print print TIMEOUT 180)
    # Drawing while scrolling a 300-page manual to its end: every page drawn, ten compared with
    # poppler's, memory kept.
    tarvo_gui_test(scroll scroll)
    # The object commands by menu and keys on a hand-made page, judged in the saved file.
    tarvo_gui_test(objects objects TIMEOUT 180)
    # The Help menu's tutorials, questions and manual pages (a help site on 127.0.0.1, the
    # installed page on 404 or a certificate for another host) to a recording xdg-open; the
    # exit without saving after an edit leaves the file unchanged.
    tarvo_gui_test(help help ARGS ${TARVO_SHARED_DIR}/corpus ${PROJECT_VERSION_MAJOR})
    # Commands reach the view, the document, the frame or the application; the menu census.
    tarvo_gui_test(route route ARGS ${TARVO_SHARED_DIR}/corpus)
    # Image extraction, editing in another program and revert to saved in one run.
    tarvo_gui_test(ops ops TIMEOUT 180 ARGS $<TARGET_FILE:ipdtool> ${TARVO_SHARED_DIR}/corpus)
  endif()
endif()

# Save sweep driver (run by save_sweep.py on demand).
if(TARGET tarvo_runway2)
  add_executable(tavisave ${CMAKE_CURRENT_LIST_DIR}/tavisave.cpp)
  target_link_libraries(tavisave PRIVATE tarvo_tavicore)
endif()

# The offscreen target of page renders over a pixel sheet (needs the user-interface library).
if(TARGET tarvo_wincommon)
  add_executable(windows_offscreen_tests ${CMAKE_CURRENT_LIST_DIR}/offscreen/test_kvoOffScreenClass.cpp)
  target_link_libraries(windows_offscreen_tests PRIVATE tarvo_wincommon tarvo_rip tarvo_testsupport GTest::gtest
                        GTest::gtest_main)
  tarvo_plain_test_objects(windows_offscreen_tests)
  tarvo_register_gtests(windows_offscreen_tests 1 300)
endif()
