# Tests of the program's shell: utilities, settings, command line, branding binder, document
# (GUI-free, run without a display), and the window program itself under a virtual X server.
set(windows_tests strTable profile crashReport Plumex TaviCommandLineInfo CorvanPreferences TaskDialogs ViewModes
    CommandStates TaviTrackers TaviSelectRect TextEditor TaviSelectObj AnnotMaster TaviZipArchive TaviFind TaviTransform PaneLists RulerModel CorvanRect UpdateCheck SignatureTrustWin InterfaceLanguages ContextMenus FontNameReplacements FontFamilies ToolbarLayout FrameState ControlModels PickerColour
    KestuWinUtils CorvanSpell MouseTools InstantTrans OnlineService RtfReader AppServices RibbonModel)
if(TARGET tarvo_runway2)
  list(APPEND windows_tests CorvanTaviDoc)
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
  find_program(XVFB_RUN xvfb-run)
  find_program(XDOTOOL xdotool)
  if(XVFB_RUN AND XDOTOOL)
    add_test(NAME windows_gui
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_test.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus
                     $<TARGET_FILE:ipdtool>)
    set_tests_properties(windows_gui PROPERTIES TIMEOUT 600
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # The frame's find dialog and transform panel.
    add_test(NAME windows_gui_services
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_services.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_services PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Start-up questions (interface language), the update address check and right-click menus.
    add_test(NAME windows_gui_shell
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_shell.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus
                     ${TARVO_RESOURCES_DIR})
    set_tests_properties(windows_gui_shell PROPERTIES TIMEOUT 300
      ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # The comments pane and the rulers.
    add_test(NAME windows_gui_panes
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_panes.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_panes PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Comments: the pane's rows, edits and group delete; the comment and form-field tools.
    add_test(NAME windows_gui_annots
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_annots.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_annots PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Start-up requests: several files, a new document, a picture, the first-run language.
    add_test(NAME windows_gui_start
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_start.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_start PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # The command line's page, view, missing and foreign files, and a later start handing its
    # file over; the crash report and the recovery copy offered at the next start.
    foreach(script cmdline crash)
      add_test(NAME windows_gui_${script}
               COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                       bash ${CMAKE_CURRENT_LIST_DIR}/gui_${script}.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
      set_tests_properties(windows_gui_${script} PROPERTIES TIMEOUT 120
        ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    endforeach()
    # Damaged files: a damaged font drawn with a substitute and named, a repaired file named.
    add_test(NAME windows_gui_damaged
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_damaged.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_damaged PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # The frame's toolbars, the navigation toolbar's boxes and the security icon.
    add_test(NAME windows_gui_bars
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_bars.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_bars PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # The window's look: toolbar pictures, menu keys, canvas, status text, the current tool.
    add_test(NAME windows_gui_window
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_window.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_window PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Typing letters a subset font lacks, a save onto a full disk.
    add_test(NAME windows_gui_edits
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_edits.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_edits PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # The text clipboard: a copied word on the system clipboard, rich text of another program pasted.
    add_test(NAME windows_gui_surface
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_surface.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_surface PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # The colour picker: models, swatches, a selection's fill applied, Cancel changing nothing.
    add_test(NAME windows_gui_colours
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_colours.sh $<TARGET_FILE:tarvo>)
    set_tests_properties(windows_gui_colours PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # The page-labels dialog from the Pages menu: ranges added, replaced and refused, saved.
    add_test(NAME windows_gui_labels
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_labels.sh $<TARGET_FILE:tarvo>)
    set_tests_properties(windows_gui_labels PROPERTIES TIMEOUT 90 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Word Count: a groff page of 1,000 words, texlive manuals and samples against pdftotext, pages 3-2 refused.
    add_test(NAME windows_gui_wordcount
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_wordcount.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_wordcount PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # The character palette: a glyph found by search and inserted at the caret (a Type 1 subset,
    # a TrueType subset numbering its glyphs from 1), the dialog whole at 1x and 1.5x.
    add_test(NAME windows_gui_charpalette
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_charpalette.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_charpalette PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Document > Fonts...: one row per font as pdffonts lists them, embedded and Unicode marks,
    # whole at 1x and 1.5x; Remap opens the remapping of the chosen font.
    add_test(NAME windows_gui_docfonts
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_docfonts.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_docfonts PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # File > Font Report...: an HTML report naming the unembedded fonts goes to the desktop's
    # opener; a missing character set file is refused.
    add_test(NAME windows_gui_fontreport
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_fontreport.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_fontreport PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # The security dialog: 256-bit AES with both passwords and restricted permissions saved, a
    # 3-character open password at 128-bit refused with nothing written.
    add_test(NAME windows_gui_security
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_security.sh $<TARGET_FILE:tarvo>)
    set_tests_properties(windows_gui_security PROPERTIES TIMEOUT 90 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # The multi-file dialogs on screen, judged whole through the accessibility tree: Join (start
    # folder, ranges, refusals by name, the joined file, the folder kept across runs) and Bates
    # numbering through the header and footer dialog; document properties and their security link.
    if(DBUS_RUN_SESSION)
      foreach(name join bates docprops)
        add_test(NAME windows_gui_${name}
                 COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${DBUS_RUN_SESSION} --
                         bash ${CMAKE_CURRENT_LIST_DIR}/gui_${name}.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
        set_tests_properties(windows_gui_${name} PROPERTIES TIMEOUT 90 SKIP_RETURN_CODE 77
          ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
      endforeach()
    endif()
    # Dialogs on screen: the Crop Pages dialog opened from the crop tool, every control whole.
    add_test(NAME windows_gui_dialogs
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_dialogs.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_dialogs PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Local translation: export and import through their dialogs.
    add_test(NAME windows_gui_translate
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_translate.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_translate PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Auto-translate of a page against local stand-ins of the translation and tracking services.
    add_test(NAME windows_gui_autotrans
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_autotrans.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_autotrans PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Export and import of XLIFF and Download Final PDF through local stand-ins of the online
    # translation service.
    add_test(NAME windows_gui_online
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_online.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_online PROPERTIES TIMEOUT 600
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # The page view: wheel scrolling and zooming, a resize at fit width.
    add_test(NAME windows_gui_view
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_view.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_view PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # The Pages menu: delete, rotate, crop, insert, move and a blank page on a manual, undone in part.
    add_test(NAME windows_gui_pages
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_pages.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_pages PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Every page dialog whole at two text scales, reached by Tab, closed by Escape unchanged.
    add_test(NAME windows_gui_pagedialogs
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_pagedialogs.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_pagedialogs PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    add_test(NAME windows_gui_pagedialogs_large
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_pagedialogs.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus 1.5)
    set_tests_properties(windows_gui_pagedialogs_large PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Watermarks, objects cloned across pages and image resampling through their dialogs.
    add_test(NAME windows_gui_watermark
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_watermark.sh $<TARGET_FILE:tarvo>)
    set_tests_properties(windows_gui_watermark PROPERTIES TIMEOUT 90 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    add_test(NAME windows_gui_clone
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_clone.sh $<TARGET_FILE:tarvo>)
    set_tests_properties(windows_gui_clone PROPERTIES TIMEOUT 90 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    add_test(NAME windows_gui_resample
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_resample.sh $<TARGET_FILE:tarvo>)
    set_tests_properties(windows_gui_resample PROPERTIES TIMEOUT 90 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Keys and mouse tools: the key tables in force by context, the user's key changes, Escape.
    add_test(NAME windows_gui_interact
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_interact.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_interact PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # The text recognition and scanner dialogs (opened through TARVO_TEST_DIALOG), their saved
    # files checked as ocr_check.py checks the command-line tool's; 77 when a tool is missing.
    if(TARGET tarvo_ocrscan)
      add_test(NAME windows_gui_ocr
               COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                       bash ${CMAKE_CURRENT_LIST_DIR}/gui_ocr.sh $<TARGET_FILE:tarvo> ${CMAKE_SOURCE_DIR}/tests/tools/data/sane)
      set_tests_properties(windows_gui_ocr PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
        ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    endif()
    add_test(NAME windows_gui_frame
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_frame.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_frame PROPERTIES TIMEOUT 300
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Links that leave the program: a web link asks first (No, Yes to a recording xdg-open), a
    # link to a program is refused.
    add_test(NAME windows_gui_links
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_links.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_links PROPERTIES TIMEOUT 90 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Compare PDFs: a file against itself is the same, a stamped copy splits the frame with
    # its differences listed.
    add_test(NAME windows_gui_compare
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_compare.sh $<TARGET_FILE:tarvo> ${TARVO_SHARED_DIR}/corpus)
    set_tests_properties(windows_gui_compare PROPERTIES TIMEOUT 90 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Printing with "/p" to the test's own print server and PDF queue: pages as their sources,
    # a locked copy refused, a failed stripe ending the job; 77 without root or the server.
    add_test(NAME windows_gui_print
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_print.sh $<TARGET_FILE:tarvo>)
    set_tests_properties(windows_gui_print PROPERTIES TIMEOUT 90 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # Drawing while scrolling a 300-page manual to its end: every page drawn, ten compared with
    # poppler's, memory kept.
    add_test(NAME windows_gui_scroll
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_scroll.sh $<TARGET_FILE:tarvo>)
    set_tests_properties(windows_gui_scroll PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
    # The object commands by menu and keys on a hand-made page, judged in the saved file.
    add_test(NAME windows_gui_objects
             COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     bash ${CMAKE_CURRENT_LIST_DIR}/gui_objects.sh $<TARGET_FILE:tarvo>)
    set_tests_properties(windows_gui_objects PROPERTIES TIMEOUT 90 SKIP_RETURN_CODE 77
      ENVIRONMENT "TARVO_HOME=${TARVO_RESOURCES_DIR};ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/gui_leaks.supp")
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
