// Command states (see CommandStates.h).
#include "windows/source/tavi/CommandStates.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "windows/source/tavi/TaviCommands.h"

namespace {

// Commands the frame carries out, as single ids or ranges (its mouse tools are its own list).
struct Range {
  // Both ends belong to the range, so a single command is written with its id twice.
  int first, last;
};
// The table says only that a command is carried out, not that it is enabled now; that is
// taviCommandState's answer. Entries may stand in any order, as the search goes through them one
// by one. A range written with two names takes in every number between them, so renumbering either
// id changes what it covers.
const Range kBuilt[] = {
    // file
    {ID_FILE_OPEN, ID_FILE_OPEN}, {ID_FILE_SAVE, ID_FILE_SAVE}, {ID_FILE_SAVE_AS, ID_FILE_SAVE_AS},
    {ID_APP_EXIT, ID_APP_EXIT}, {ID_FILE_CLOSEPDF, ID_FILE_CLOSEPDF}, {ID_REVERT_TO_SAVED, ID_REVERT_TO_SAVED},
    {ID_RELOAD_DOCUMENT, ID_RELOAD_DOCUMENT}, {ID_FILE_SAVEASPDFA, ID_FILE_SAVEASPDFA},
    {ID_FILE_CHECKFORPRINT, ID_FILE_CHECKFORPRINT}, {ID_COMPAREPDFS, ID_COMPAREPDFS},
    {ID_FILE_PRINT, ID_FILE_PRINT}, {kCmdCompareSideBySide, kCmdCompareTopBottom}, {kCmdToggleDiffs, kCmdToggleDiffs},
    {kCmdComparisonRefresh, kCmdToggleComparisonPane},
    {ID_SOLID_EXPORT, ID_SOLID_EXPORT}, {ID_SOLID_OCR, ID_SOLID_OCR}, {ID_SOLID_PDFA, ID_SOLID_PDFA},
    // view and navigation
    {ID_ZOOM_PAGEACTUAL, ID_ZOOM_PAGEWIDTH}, {ID_VIEW_FITVISIBLE, ID_VIEW_FITVISIBLE}, {ID_ZOOM_OUT, ID_ZOOM_OUT},
    {ID_ZOOM_IN, ID_ZOOM_IN}, {ID_GOTO_PAGE, ID_GOTO_PAGE}, {ID_PAGE_UP, ID_LINE_DOWN},
    {ID_NAV_GO_PAGE_FIRST, ID_NAV_GO_PAGE_LAST}, {ID_NAV_HIST_BACK, ID_NAV_HIST_FORWD},
    {ID_VIEW_BOOKMARKS, ID_VIEW_BOOKMARKS}, {ID_VIEW_LAYERS, ID_VIEW_LAYERS}, {ID_VIEW_THUMBNAILS, ID_VIEW_THUMBNAILS},
    {ID_VIEW_COLLECTIONS, ID_VIEW_COLLECTIONS}, {ID_VIEW_STATUS_BAR, ID_VIEW_STATUS_BAR},
    {ID_VIEW_ANNOTATIONS, ID_VIEW_ANNOTATIONS}, {ID_VIEW_RULERS, ID_VIEW_RULERS}, {ID_VIEW_SIGNATURES, ID_VIEW_SIGNATURES},
    // signatures: the trusted certificates
    {ID_MANAGETRUSTEDCERTS, ID_MANAGETRUSTEDCERTS}, {ID_SIGNATURE_DELETE, ID_SIGNATURE_DELETE},
    // find and the transform panel
    {ID_EDIT_FIND, ID_EDIT_FIND}, {ID_EDIT_REPEAT, ID_EDIT_REPEAT}, {ID_TRANSFORM, ID_TRANSFORM}, {ID_TEXT_REPLACE, ID_TEXT_REPLACE},
    {ID_EDIT_FINDREPLACEINFILES, ID_EDIT_FINDREPLACEINFILES}, {ID_FINDHYPERLINKS, ID_FINDHYPERLINKS},
    {ID_FINDREDACT_MENU, ID_FINDREDACT_MENU}, {ID_TOOLBAR_FINDREDACT, ID_TOOLBAR_FINDREDACT}, {ID_FINDREDACT_OTHER, ID_FINDREDACT_OTHER},
    {ID_FINDREPBOOKMARKS, ID_FINDREPBOOKMARKS}, {ID_FINDREPANNOTS, ID_FINDREPANNOTS},
    {ID_TEXT_FINDREPFONT, ID_TEXT_FINDREPFONT}, {ID_FINDREPFONTSIZE, ID_FINDREPFONTSIZE},
    {ID_FINDREPLACE_COLOURS, ID_FINDREPLACE_COLOURS}, {ID_VIEW_FINDRESULTS, ID_VIEW_FINDRESULTS},
    // the font browser from the format bar's font label and the text menu
    {ID_FONTNAME, ID_FONTNAME}, {ID_TEXT_FONTS, ID_TEXT_FONTS},
    // the object dialogs
    {ID_OBJECT_ROTATESELECTION, ID_OBJECT_ROTATESELECTION}, {ID_OBJECT_SCALESELECTION, ID_OBJECT_SCALESELECTION},
    // the grid spacing
    {4485, 4485},
    // pages: insert, delete, turn, re-order and crop
    {ID_ROTATE_LEFT, ID_ROTATE_RIGHT}, {ID_DOCUMENT_INSERTPAGES, ID_DOCUMENT_DELETEPAGES},
    {ID_DOCUMENT_ROTATEPAGES, ID_DOCUMENT_ROTATEPAGES}, {ID_DOCUMENT_REORDERPAGES, ID_DOCUMENT_REORDERPAGES},
    {ID_DOCUMENT_PAGELABELS, ID_DOCUMENT_PAGELABELS},
    {ID_DOCUMENT_INSERTNEWPAGE, ID_DOCUMENT_INSERTNEWPAGE}, {ID_CROP_EXACT, ID_CROP_EXACT},
    {ID_DOCUMENT_REMOVECROP, ID_DOCUMENT_REMOVECROP}, {ID_AUTOCROP, ID_AUTOCROP},
    // pages: resize, extract, margins, replace, place a PDF, split
    {ID_DOCUMENT_RESIZEPAGES, ID_DOCUMENT_RESIZEPAGES}, {ID_DOCUMENT_EXTRACTPAGES, ID_DOCUMENT_EXTRACTPAGES},
    {ID_PAGES_MARGINS, ID_PAGES_MARGINS}, {ID_PAGES_REPLACE, ID_PAGES_REPLACE},
    {ID_DOCUMENT_PLACEPAGE, ID_DOCUMENT_PLACEPAGE}, {ID_SPLITDOCUMENT, ID_SPLITDOCUMENT},
    // the image properties dialog; the security dialog
    {ID_IMAGE_PROPS, ID_IMAGE_PROPS}, {3150, 3150},
    // the user restrictions dialog; the tag of the selected image
    {3006, 3006}, {3299, 3299}, {3026, 3026}, {4159, 4159}, {4156, 4156}, {4760, 4760},
    // document properties; join and Bates numbering (they need no open document)
    {3149, 3149}, {4480, 4480}, {40019, 40019}, {40005, 40005},
    // the portfolio's export; File > New's choice
    {40004, 40004}, {40110, 40110},
    // watermarks, clone and delete across pages, resampling
    {ID_ADDWATERMARK, ID_REMOVEWATERMARK}, {ID_OBJECT_DUPLICATEACROSSPAGES, ID_OBJECT_DELETEACROSSPAGES},
    {ID_DOWNSAMPLE, ID_DOWNSAMPLE},
    // the selected images to files or edited in another program
    {ID_EXTRACTIMAGES, ID_EXTRACTIMAGES}, {ID_IMAGE_EDIT, ID_IMAGE_EDIT}, {ID_IMAGE_EDITWITH, ID_IMAGE_EDITWITH},
    // the object selection into a new file
    {3181, 3181},
    // text recognition, scanning and the OCR-correction mode
    {3315, 3316}, {4697, 4697}, {4726, 4728},
    // the next text field
    {3298, 3298},
    // form values written out and read in
    {40156, 40157},
    // the image and field ordering modes
    {3238, 3238}, {3249, 3249},
    // the character palette (its states are the view's)
    {3127, 3127}, {4708, 4708}, {3050, 3050}, {3009, 3009}, {3244, 3244}, {3141, 3141},
    // translation: export, word count, import, refresh story, font substitutions, marks, auto-translate
    {3245, 3245}, {3247, 3247}, {3305, 3305}, {3423, 3423}, {4154, 4154}, {4735, 4735}, {4739, 4739},
    {40358, 40358},
    // the online service: export and import XLIFF, final PDF, account page, font problems
    {4803, 4806}, {4809, 4809},
    // the object commands: hide, show, group, order, locks, clips, alignment, distribution,
    // opacity, layers, backgrounds, the paste variants; colours, borders, arrows, dashes, widths
    {3028, 3029}, {3044, 3047}, {3052, 3055}, {3088, 3088}, {3173, 3173}, {3221, 3226}, {4786, 4787},
    {4136, 4136}, {4130, 4130}, {4633, 4635}, {4655, 4655}, {4657, 4657}, {4723, 4723}, {40073, 40073},
    {1273, 1273}, {3003, 3003}, {3206, 3206}, {3112, 3112}, {3219, 3219}, {4628, 4628}, {4638, 4642},
    {4199, 4209}, {4299, 4309}, {40365, 40368}, {40377, 40383}, {4424, 4425}, {40371, 40371},
    // work modes; the branding library's menu and ribbon commands
    {TAVI_WORKMODE_FIRST, TAVI_WORKMODE_LAST}, {30000, 30200}, {49000, 55000},
};

// The first range holding the id ends the search, so overlapping ranges do no harm.
bool inRanges(const Range* ranges, int n, int id) {
  for (int i = 0; i < n; i++)
    if (ranges[i].first <= id && id <= ranges[i].last) return true;
  return false;
}

}  // namespace

// Work mode 2 with owner rights grants everything. Otherwise the mode first takes bits away and
// the rest must contain all of those asked for. With permissions 0x518, mode 1 leaves 0x110, so
// 0x100 is granted and 0x8 is not; mode 0 leaves only 0x10. Owner rights do not lift the masks of
// modes 0 and 1.
bool taviPermissionGranted(int32_t bits, int workMode, bool ownerRights, int32_t permissions) {
  if (workMode == 2 && ownerRights) return true;
  // Clears 0x8, 0x20, 0x100 and 0x400, so CanModify, CanModifyOrFill and CanAssemble fail in mode
  // 0 while CanCopy's 0x10 is untouched. Mode 1 keeps 0x100, which lets CanModifyOrFill still hold
  // there.
  if (workMode == 0) permissions &= ~0x528;
  else if (workMode == 1) permissions &= ~0x408;
  // Comparing with bits, and not just with zero, makes a request for several bits need them all.
  return (permissions & bits) == bits;
}

// Mode 0 refuses before owner rights are looked at, so an owner cannot comment there either.
bool taviCommentsAllowed(int workMode, bool ownerRights, int encryptionKind, int changeLevel) {
  if (workMode == 0) return false;
  if (ownerRights) return true;
  if (encryptionKind == 2) return changeLevel == 4 || changeLevel == 5;
  // Here the refused levels are listed, where kind 2 lists the accepted ones. Level 1 thus passes
  // for other kinds but not for kind 2.
  return changeLevel != 0 && changeLevel != 2 && changeLevel != 3;
}

// Without a document no condition holds, not even LinkEditorShown, so callers using a condition
// need no document test of their own.
bool taviCondition(TaviCondition condition, const TaviCommandContext& c) {
  if (!c.document) return false;
  // A permission counts only with a view, whatever the bits say.
  auto granted = [&c](int32_t bits) { return c.view && taviPermissionGranted(bits, c.workMode, c.ownerRights, c.permissions); };
  switch (condition) {
    case TaviCondition::DocumentOpen: return true;
    case TaviCondition::PageShown: return c.view && c.pageShown;
    // Rests on owner rights or mayChangePages and not on the permission bits, so the masks of the
    // work modes are not applied here. An open link editor blocks it even for the owner.
    case TaviCondition::DocumentChangeable: return c.view && !c.linkEditorShown && (c.ownerRights || c.mayChangePages);
    case TaviCondition::LinkEditorShown: return c.linkEditorShown;
    case TaviCondition::FindDialogsIdle: return c.findIdle && !c.linkEditorShown;
    case TaviCondition::EditingMode: return c.workMode == 2;
    case TaviCondition::TextBoxActive: return c.view && c.textEditMode && c.textBox;
    case TaviCondition::TextSelected: return c.view && c.textEditMode && c.textBox && c.textSelection;
    case TaviCondition::ObjectsSelected: return c.view && c.objectSelection;
    case TaviCondition::CanModify: return granted(0x8);
    // Asked as two requests because either bit is enough; granted(0x108) would demand both.
    case TaviCondition::CanModifyOrFill: return granted(0x8) || granted(0x100);
    case TaviCondition::CanCopy: return granted(0x10);
    case TaviCondition::CanAssemble: return granted(0x400);
    case TaviCondition::MayAnnotate: return c.mayAnnotate;
    case TaviCondition::CommentsAllowed: return c.view && c.commentsAllowed;
  }
  return false;
}

// The mode is the id's distance from the first command of the range, so the ids must follow the
// order of the mode numbers: TAVI_WORKMODE_FIRST + 2 gives 2, the mode EditingMode tests for.
// Other ids give -1.
int taviWorkModeOfCommand(int id) {
  return id >= TAVI_WORKMODE_FIRST && id <= TAVI_WORKMODE_LAST ? id - TAVI_WORKMODE_FIRST : -1;
}

// The count comes from the array's size, so a new entry needs no other change.
bool taviCommandBuilt(int id) { return inRanges(kBuilt, static_cast<int>(sizeof kBuilt / sizeof kBuilt[0]), id); }

// Takes no context: these ids are enabled even with no document open.
bool taviCommandAlwaysEnabled(int id) {
  return id == ID_INDICATOR_OBJINFO || id == ID_RELOAD_DOCUMENT || id == 3198 || id == ID_APP_EXIT || id == ID_MANAGETRUSTEDCERTS ||
         (id >= 30000 && id <= 30200);
}

// The result says whether the id has a rule here, not whether the command is enabled; that is in
// out->enable. The id is tried as a work mode, then as an always enabled command, then in the
// switch. out may be null when only the first answer is wanted.
bool taviCommandState(int id, const TaviCommandContext& c, TaviCommandState* out) {
  TaviCommandState s;
  int mode = taviWorkModeOfCommand(id);
  // Each mode command stays enabled, also the current one, and the check marks the one equal to
  // c.workMode.
  if (mode >= 0) {
    s.enable = true;
    s.check = c.workMode == mode ? 1 : 0;
  } else if (taviCommandAlwaysEnabled(id) || id == ID_COMPAREPDFS) {
    // These ids never reach the switch, so a case added there for one of them would have no
    // effect.
    s.enable = true;
  } else {
    switch (id) {
      case ID_FILE_CLOSEPDF: s.enable = c.view && c.document; break;
      case ID_REVERT_TO_SAVED: s.enable = c.document && !c.untitled; break;
      case ID_FILE_SAVEASPDFA:
      case ID_SOLID_EXPORT:
      case ID_SOLID_OCR:
      case ID_SOLID_PDFA: s.enable = c.document; break;
      case ID_FILE_CHECKFORPRINT: s.enable = c.document && !c.problemReportRunning; break;
      case ID_EDIT_FIND: s.enable = c.document && c.findIdle; break;
      // Repeating also needs criteria from an earlier find, besides idle find dialogs.
      case ID_EDIT_REPEAT: s.enable = c.document && c.findIdle && c.findCriteria; break;
      case ID_TEXT_REPLACE: s.enable = c.document && c.findIdle; break;
      // Needs no open document, unlike the find commands around it.
      case ID_EDIT_FINDREPLACEINFILES: s.enable = c.findIdle; break;
      case ID_FINDHYPERLINKS: s.enable = c.document && c.workMode == 2 && c.findIdle && !c.linkEditorShown; break;
      case ID_FINDREDACT_MENU:
      case ID_TOOLBAR_FINDREDACT:
      case ID_FINDREDACT_OTHER:
      case ID_FINDREPBOOKMARKS:
      case ID_FINDREPANNOTS: s.enable = c.document && c.findIdle; break;
      case ID_TEXT_FINDREPFONT:
      case ID_FINDREPFONTSIZE: s.enable = c.pageShown && c.textEditor && c.findIdle; break;
      case ID_FINDREPLACE_COLOURS: s.enable = c.document && c.workMode == 2 && c.findIdle; break;
      case ID_FONTNAME:
      case ID_TEXT_FONTS:
        // Two ways lead here: a text box active in text editing, or selected objects that include
        // text.
        s.enable = c.pageShown && (taviCondition(TaviCondition::TextBoxActive, c) || (c.objectSelection && c.textObjects));
        break;
      case ID_VIEW_FINDRESULTS:
        s.enable = true;
        s.check = c.findResultsShown ? 1 : 0;
        break;
      case ID_TRANSFORM: s.enable = c.view && c.pageShown; break;
      // The object rules: a selection, and no restriction that fixes the objects' left edge (or,
      // for scaling, their text size).
      case ID_OBJECT_ROTATESELECTION: s.enable = c.objectSelection && !c.lockLeft; break;
      case ID_OBJECT_SCALESELECTION: s.enable = c.objectSelection && !c.lockLeft && !c.noTextResize; break;
      case 4485: s.enable = c.document; break;
      case ID_DOCUMENT_REMOVECROP:
      case ID_AUTOCROP:
      case ID_CROP_EXACT:
      case ID_DOCUMENT_REORDERPAGES:
      case ID_DOCUMENT_PAGELABELS:
      // These need no page on show, whereas the group below asks for PageShown as well.
      case ID_DOCUMENT_INSERTPAGES: s.enable = taviCondition(TaviCondition::DocumentChangeable, c); break;
      case ID_DOCUMENT_ROTATEPAGES:
      case ID_ROTATE_LEFT:
      case ID_ROTATE_RIGHT:
      case ID_DOCUMENT_INSERTNEWPAGE:
        s.enable = taviCondition(TaviCondition::PageShown, c) && taviCondition(TaviCondition::DocumentChangeable, c);
        break;
      case ID_DOCUMENT_PLACEPAGE: s.enable = taviCondition(TaviCondition::DocumentChangeable, c); break;
      case ID_DOCUMENT_RESIZEPAGES:
      case ID_PAGES_REPLACE:
        s.enable = taviCondition(TaviCondition::PageShown, c) && taviCondition(TaviCondition::DocumentChangeable, c);
        break;
      case ID_PAGES_MARGINS: s.enable = taviCondition(TaviCondition::DocumentOpen, c); break;
      // Extraction follows the right to copy, not the right to change pages. As no work mode masks
      // 0x10, it can stay enabled in mode 0.
      case ID_DOCUMENT_EXTRACTPAGES: s.enable = c.view && !c.linkEditorShown && taviCondition(TaviCondition::CanCopy, c); break;
      case ID_SPLITDOCUMENT:
        // CanAssemble asks for 0x400, which modes 0 and 1 clear, so splitting is disabled in both
        // even for an owner.
        s.enable = c.view && c.pageCount > 1 && taviCondition(TaviCondition::CanAssemble, c);
        break;
      // A document keeps at least one page.
      case ID_DOCUMENT_DELETEPAGES:
        s.enable = taviCondition(TaviCondition::PageShown, c) &&
                   taviCondition(TaviCondition::DocumentChangeable, c) && c.pageCount >= 2;
        break;
      case ID_REMOVEWATERMARK:
        // Adding a watermark needs a page on show; removing one needs only that the document has
        // one and may be changed.
        s.enable = taviCondition(TaviCondition::DocumentChangeable, c) && c.watermark;
        break;
      case ID_ADDWATERMARK:
      case ID_DOWNSAMPLE:
        s.enable = taviCondition(TaviCondition::PageShown, c) && taviCondition(TaviCondition::DocumentChangeable, c);
        break;
      // The objects to repeat or to take away are the object tool's selection.
      case ID_OBJECT_DUPLICATEACROSSPAGES:
      case ID_OBJECT_DELETEACROSSPAGES:
        // With a single page there is no other page to copy to or delete from.
        s.enable = c.objectSelection && c.pageCount >= 2 && taviCondition(TaviCondition::DocumentChangeable, c);
        break;
      case ID_IMAGE_PROPS: s.enable = c.view && c.pageShown && c.imageProperties; break;
      case 3150: s.enable = c.document; break;
      case 3006: s.enable = c.document; break;
      case 3026: s.enable = c.document && c.pageShown; break;
      case 4159: s.enable = taviCondition(TaviCondition::TextBoxActive, c); break;
      case 4156: s.enable = c.view && c.pageShown && c.textEditor; break;
      case 3299: s.enable = c.view && c.pageShown && c.imageProperties; break;
      case 3298: s.enable = c.document && c.view; break;
      case 3149: s.enable = c.document; break;
      // Rests on CanAssemble like splitting, so modes 0 and 1 disable it too.
      case 40004: s.enable = c.document && c.view && taviCondition(TaviCondition::CanAssemble, c) && c.portfolioEntries; break;
      case 40110:
      case 4480:
      case 40005:
      case 40019: s.enable = true; break;
      case 40156:
      // Uses the context's mayAnnotate as given; no permission bits are tested here.
      case 40157: s.enable = c.document && c.view && c.formFields && taviCondition(TaviCondition::MayAnnotate, c); break;
      case ID_VIEW_STATUS_BAR:
        s.enable = true;
        s.check = c.statusBarShown ? 1 : 0;
        break;
      // Returns before out is written, so the caller's structure keeps what it held.
      default: return false;
    }
  }
  if (out) *out = s;
  return true;
}

// The whole text must be one number, with only spaces around it: " 12.5 " gives 12.5, while
// "12pt", "0", "-3" and "inf" are refused. On refusal *size is left as it was. strtod takes the
// decimal sign from the C locale.
bool taviParsePositiveNumber(const std::string& text, float* size) {
  const char* p = text.c_str();
  while (*p == ' ') p++;
  char* end = nullptr;
  double value = strtod(p, &end);
  // Nothing was read as a number, as with empty text or spaces alone.
  if (end == p) return false;
  while (*end == ' ') end++;
  // Anything left after the trailing spaces refuses the text. The finite test is needed because
  // strtod accepts "inf" and "nan".
  if (*end || !std::isfinite(value) || value <= 0) return false;
  *size = static_cast<float>(value);
  return true;
}

int taviLineSpacingKind(const char* mode, float leading) {
  if (!mode || strcmp(mode, "Auto") != 0 || leading < 0) return 3;
  float r = leading / 1.2f;
  // Dividing by 1.2f is not exact, so the ratios are matched within a small tolerance and not with
  // ==.
  if (std::fabs(r - 1.5f) < 0.0005f) return 1;
  if (std::fabs(r - 2.0f) < 0.0005f) return 2;
  if (std::fabs(r - 1.0f) < 0.0005f) return 0;
  return -1;
}

// Category 1 comes about in two ways: an image or text box together with something not known, or
// only known objects with neither of the two. Unknown objects alone give 5.
int taviSelectionCategory(bool onlyKnown, bool hasImage, bool hasTextBox) {
  if (!onlyKnown) return hasImage || hasTextBox ? 1 : 5;
  // Must come before the single tests, or a mixed selection would be reported as images only.
  if (hasImage && hasTextBox) return 4;
  if (hasImage) return 2;
  return hasTextBox ? 3 : 1;
}

namespace {
constexpr float kSameWidth = 0.0005f;
// Indexed by the item numbers taviLineWidthItem returns, so the order must match its switch: item
// 3 is width 6 and item 4 is width 8.
const float kListWidths[] = {1, 2, 4, 6, 8};
}  // namespace

// Gives an index into kListWidths, 5 for a width not in the list, or -1 for a negative width.
int taviLineWidthItem(float width) {
  if (width < 0) return -1;
  // Whole points (a width a shade under one counts as it).
  const int whole = static_cast<int>(width + kSameWidth);
  // The fraction has been cut off, not rounded: 0.9997 becomes 1 and gives item 0, 2.7 becomes 2
  // and gives item 1, and 0.9 becomes 0 and gives 5.
  switch (whole) {
    case 1: return 0;
    case 2: return 1;
    case 4: return 2;
    case 8: return 4;
    // Six is matched exactly: 6.5 gives -2, which is neither a list item nor the 5 of other
    // widths.
    case 6: return width == 6.0f ? 3 : -2;
    default: return 5;
  }
}

// Tells whether picking the item would leave the width as it is, by the same matching as
// taviLineWidthItem: width 2.7 counts as unchanged for item 1. The first test also keeps the index
// inside kListWidths; items beyond the list are never unchanged.
bool taviLineWidthUnchanged(int item, float width) {
  if (item < 0 || item > 4 || width < 0) return false;
  if (item == 3) return width == 6.0f;
  return static_cast<int>(width + kSameWidth) == static_cast<int>(kListWidths[item]);
}

// A negative width gives 4 when there are no borders and -1 otherwise. Widths 1, 2 and 3 give
// items 0, 1 and 2, and others, zero included, give 3. Here a width must be close to the whole
// number on either side, so 2.7 gives 3 and is not cut down to 2.
int taviBorderWidthItem(float width, bool noBorders) {
  if (width < 0) return noBorders ? 4 : -1;
  for (int i = 0; i < 3; i++)
    if (std::fabs(width - static_cast<float>(i + 1)) < kSameWidth) return i;
  return 3;
}
