// The font browser's font lists and font loading (see FontDlg.h).
#include "windows/source/tavi/FontDlg.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/dcmemory.h>
#include <wx/image.h>
#include <wx/imaglist.h>
#include <wx/imagpng.h>
#include <wx/listctrl.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/appshell.h"
#include "global/diag.h"
#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipfont.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontembed.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipsettings.h"
#include "platform/ui/ui.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoFontPreviewPath.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/CorvanTaviApp.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FontFamilies.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "windows/source/tavi/TextEditor.h"
#include "windows/source/tavi/TextToolBar.h"
#include "windows/source/utils/profile.h"

// Gathers the document's and the installed fonts, lets the user browse them by family and
// variation with a preview, and gives the chosen font to the selected objects, the edited text or
// the text format bar. LoadFontLists fills the lists that the browser window reads when DoModal
// builds it, so it has to run first. In the window, a filter text refills the family rows, a
// chosen family fills the variations, and a chosen variation draws the preview. UseFont turns the
// choice into a font through FindFont, which other callers reach by name through LoadFontByName.
// The lists stay with the FontDlg, and the window indexes into them.
void FontDlg::LoadFontLists() {
  documentFonts = installedFonts = nullptr;
  documentCount = installedCount = 0;
  CMainFrame* frame = GetMainFrame();
  if (!frame) return;
  CCorvanTaviView* view = frame->GetTaviView();
  IPDoc* doc = view ? frame->GetActiveDocument()->GetPDDoc() : nullptr;
  if (doc) {
    documentFonts = ipDocGetFontList(doc, &documentCount);
    // Keeps the count in step with the list, as later code bounds its indexes by the count.
    if (!documentFonts) documentCount = 0;
  }
  // An open view is enough here; doc may still be null when the installed fonts are listed.
  if (view && !ipGetNoSystemFonts()) {
    wxBusyCursor wait;
    installedFonts = ipGetInstalledFontList(doc, &installedCount);
    if (!installedFonts) installedCount = 0;
  }
  // A list that could not be read counts as an empty one, so no error is left for later code to
  // find.
  kvoClearError();
}

// Needs an open document, and cuts the name to 127 bytes of UTF-8 before the search. FindFont's
// fallback applies here too, so the font returned can be another than the one named.
IPFont* FontDlg::LoadFontByName(const std::u16string& name) {
  CMainFrame* frame = GetMainFrame();
  IPDoc* doc = frame && frame->GetTaviView() ? frame->GetActiveDocument()->GetPDDoc() : nullptr;
  if (!doc) return nullptr;
  char* utf8 = istrtoUTF8Alloc(name.c_str());
  std::string text = utf8 ? utf8 : "";
  free(utf8);
  if (text.size() > 127) text.resize(127);
  return FindFont(doc, text.c_str(), -1, 1, 0);
}

// Brings the name into its display form, then looks among the installed fonts and after that in
// the document, so an installed font wins over one of the same name in the document. Returns null
// when the name has no display form or neither place has the font.
IPFont* FontDlg::LoadDisplayName(IPDoc* doc, const char* name) {
  char display[256] = "";
  ipFontMakeDisplayName(nullptr, display, sizeof display, name, nullptr, 0, 0, nullptr);
  if (!display[0]) return nullptr;
  // Loads the installed list on first need, for callers that never ran LoadFontLists, and keeps it
  // for later calls. With system fonts turned off the list stays null and the document is the
  // place left to look.
  if (!installedFonts && !ipGetNoSystemFonts()) {
    installedFonts = ipGetInstalledFontList(doc, &installedCount);
    if (!installedFonts) installedCount = 0;
  }
  IPFont* font = ipSystemFontLoadByName(installedFonts, installedCount, doc, display, 1, 0);
  if (!font) font = ipDocFindFontByName(doc, display, 1, 0);
  return font;
}

// Tries the name asked for and then, once, the font name kept in the preferences. The three
// numbers are ignored. The result is null when both fail, and a caller that gets a font cannot
// tell from it which of the two names was found.
IPFont* FontDlg::FindFont(IPDoc* doc, const char* name, int, int, int) {
  if (!doc || !name) return nullptr;
  wxBusyCursor wait;
  // Holds the name that the font was really loaded under, so that after a fallback the recent list
  // gets the fallback's name and not the one that failed.
  std::string loaded = name;
  IPFont* font = LoadDisplayName(doc, name);
  if (!font) {
    // Once: the last used font name, which the text format bar then shows.
    CorvanPreferences* prefs = getCorvanPreferences();
    loaded = prefs ? prefs->fontName : std::string();
    if (loaded.empty()) {
      kvoClearError();
      return nullptr;
    }
    // Set before the load is tried, so the bar shows this name even when the font then cannot be
    // loaded.
    if (CMainFrame* frame = GetMainFrame()) frame->GetTextToolBar()->SetFontName(loaded.c_str());
    font = LoadDisplayName(doc, loaded.c_str());
  }
  if (!font) {
    kvoClearError();
    return nullptr;
  }
  if (char16_t* recent = utf8toistrAlloc(loaded.c_str())) {
    ipDocAddRecentlyAddedFontName(doc, recent);
    free(recent);
  }
  return font;
}

// Sets what the browser starts from: the sample is the text for the large preview, and the font
// name decides which row SelectInitial picks. An empty font name becomes "No Common Font".
void FontDlg::SetSelectionContext(const std::u16string& sample, const std::u16string& fontName) {
  sample_ = sample;
  char* utf8 = fontName.empty() ? nullptr : istrtoUTF8Alloc(fontName.c_str());
  selectionFont_ = utf8 && utf8[0] ? utf8 : "No Common Font";
  free(utf8);
  if (selectionFont_.size() > 127) selectionFont_.resize(127);
}

namespace {

constexpr int kFamilyList = 4699, kVariationList = 4698, kPreview = 4700, kFilter = 1192, kReset = 4717;
constexpr int kSelectionFont = 1177, kMissing = 1178, kHelp = 3153;
// The size of every picture in the family list's image list; LoadRowImage scales any file of
// another size to it.
constexpr int kRowImageWidth = 70, kRowImageHeight = 21;
// Shown for a row without a family. Such a row cannot be chosen, as ChooseFamily turns it away.
const char kSeparatorRow[] = "--------------------";

// Gives recent names and the selection's font name the same display form before they are matched
// against the families. Returns an empty string when no form could be made.
std::string displayNameOf(const char* name) {
  char display[128] = "";
  ipFontMakeDisplayName(nullptr, display, sizeof display, name, nullptr, 0, 1, nullptr);
  return display;
}

// The browser window over the font lists of its FontDlg.
class FontBrowserWindow : public CBCGPDialogStyled {
 public:
  FontBrowserWindow(wxWindow* parent, FontDlg* owner);
  // Called by UseFont before it closes the window, and by DoModal for the other ways out.
  void StorePosition() {
    wxRect r = GetRect();
    saveWindowPosition("FontDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
  }

 private:
  void FillFamilies(const std::vector<FontFamilyRow>& rows);
  void ChooseFamily(long row, bool automatic);
  void ShowVariation(bool byUser);
  void SelectInitial();
  void UseFont();
  // Row images: the family rows first..last (clamped to the list) not yet tried get their
  // example images; the rows in view get them after every refill and scroll.
  void LoadRowImages(long first, long last);
  void LoadRowsInView();
  bool LoadRowImage(long row);
  int SlotOf(long row) const;
  // The preview request of a variation of the family, rendered into folder at width x height.
  bool FillRequest(const FontBrowserFamily& family, const FontBrowserVariation& v, const std::string& folder,
                   KVOFontPreview* r) const;
  // Null when no family is chosen yet, so callers check it before they look at the variations.
  const FontBrowserFamily* CurrentFamily() const {
    return currentRow_ >= 0 && currentRow_ < static_cast<long>(rows_.size()) ? rows_[currentRow_].family : nullptr;
  }

  FontDlg* owner_;
  // The rows refer to these families, and the image slots are worked out from the sizes of the two
  // lists, so both stay as the constructor filled them.
  std::vector<FontBrowserFamily> document_, installed_;
  std::vector<std::string> recent_;
  std::vector<FontFamilyRow> rows_;
  wxListCtrl* families_;
  wxListCtrl* variations_;
  wxStaticBitmap* preview_;
  wxTextCtrl* filter_;
  wxButton* use_;
  wxStaticText* missing_;
  wxImageList* images_ = nullptr;  // owned by the family list
  std::vector<char> tried_;       // per image slot: its file was looked for (found or not)
  long topInView_ = -1;            // the family list's top row when its images were last loaded
  // The row whose variations are listed now, -1 for none. It is a place in rows_ and loses its
  // meaning when rows_ is replaced.
  long currentRow_ = -1;
  // Raised while the code itself changes a list, so that the selection events this causes are
  // ignored or, with autoChoice_, not taken for the user's own choice.
  bool fillingFamilies_ = false, fillingVariations_ = false, autoChoice_ = false;
  // The key of the variation the user chose last, or the one SelectInitial began with. Each newly
  // chosen family is opened at the variation that fits it.
  std::string rememberedKey_;
};

FontBrowserWindow::FontBrowserWindow(wxWindow* parent, FontDlg* owner)
    : CBCGPDialogStyled(4748, parent, "Font Browser"), owner_(owner) {
  wxBusyCursor wait;
  // The last argument is the kind stored with the families: 1 for the document's, 2 for the
  // installed ones. Later code tests kind == 1 to choose the list that a font index belongs to.
  document_ = AddDocFamiliesToListControl(LoadFonts(fontFacesOfList(owner->documentFonts, owner->documentCount), 1));
  installed_ = LoadFonts(fontFacesOfList(owner->installedFonts, owner->installedCount), 2);
  CMainFrame* frame = GetMainFrame();
  IPDoc* doc = frame && frame->GetTaviView() ? frame->GetActiveDocument()->GetPDDoc() : nullptr;
  int32_t recentCount = 0;
  IPRecentFont* recent = doc ? ipDocGetRecentlyAddedFontNames(doc, &recentCount) : nullptr;
  for (int32_t i = 0; recent && i < recentCount; i++) {
    char* name = recent[i].name ? istrtoUTF8Alloc(recent[i].name) : nullptr;
    if (name) recent_.push_back(displayNameOf(name));
    free(name);
  }
  // Comes after the loop, which has copied the names into recent_.
  if (doc) ipDocFreeRecentlyAddedFontNames(doc);
  kvoClearError();

  families_ = new wxListCtrl(this, kFamilyList, wxDefaultPosition, FromDIP(wxSize(300, 260)),
                             wxLC_REPORT | wxLC_SINGLE_SEL);
  // Column 0 stays empty and without width; the name is in column 1 and the example image to its
  // right in column 2.
  families_->InsertColumn(0, "", wxLIST_FORMAT_LEFT, 0);
  families_->InsertColumn(1, "Family", wxLIST_FORMAT_LEFT, FromDIP(186));
  families_->InsertColumn(2, "", wxLIST_FORMAT_LEFT, FromDIP(93));
  // One 70 x 21 slot a family (and one for the separator row), all the placeholder at first.
  images_ = new wxImageList(kRowImageWidth, kRowImageHeight, true, 0);
  {
    wxBitmap placeholder(kRowImageWidth, kRowImageHeight, 24);
    wxMemoryDC dc(placeholder);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    dc.SetPen(*wxLIGHT_GREY_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, kRowImageWidth, kRowImageHeight);
    // A bitmap has to be taken out of its drawing context before it can be used elsewhere, here by
    // the image list.
    dc.SelectObject(wxNullBitmap);
    for (size_t i = 0; i < document_.size() + installed_.size() + 1; i++) images_->Add(placeholder);
    tried_.assign(document_.size() + installed_.size() + 1, 0);
  }
  families_->AssignImageList(images_, wxIMAGE_LIST_SMALL);
  variations_ = new wxListCtrl(this, kVariationList, wxDefaultPosition, FromDIP(wxSize(180, 260)),
                               wxLC_REPORT | wxLC_SINGLE_SEL);
  variations_->InsertColumn(0, "Variation", wxLIST_FORMAT_LEFT, FromDIP(160));
  preview_ = new wxStaticBitmap(this, kPreview, wxBitmap(FromDIP(480), FromDIP(60)));
  preview_->Hide();
  filter_ = new wxTextCtrl(this, kFilter, "", wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER);
  missing_ = new wxStaticText(this, kMissing, "This font does not contain all the characters required");
  missing_->SetForegroundColour(wxColour(255, 0, 0));
  missing_->Hide();
  auto* selectionFont = new wxStaticText(this, kSelectionFont, wxString::FromUTF8(owner->SelectionFontName()));
  selectionFont->Hide();
  use_ = new wxButton(this, wxID_OK, "&Use Font");
  use_->SetDefault();
  // Stays disabled until ShowVariation finds a variation selected.
  use_->Disable();

  auto* lists = new wxBoxSizer(wxHORIZONTAL);
  lists->Add(families_, 3, wxEXPAND | wxRIGHT, FromDIP(6));
  lists->Add(variations_, 2, wxEXPAND);
  auto* filterRow = new wxBoxSizer(wxHORIZONTAL);
  filterRow->Add(new wxStaticText(this, 1195, "&Filter:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  filterRow->Add(filter_, 1, wxEXPAND | wxRIGHT, FromDIP(6));
  filterRow->Add(new wxButton(this, kReset, "&Reset"));
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->Add(new wxButton(this, kHelp, "&Help"));
  buttons->AddStretchSpacer();
  buttons->Add(use_, 0, wxRIGHT, FromDIP(6));
  buttons->Add(new wxButton(this, wxID_CANCEL, "&Cancel"));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(lists, 1, wxEXPAND | wxALL, FromDIP(8));
  sizer->Add(filterRow, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
  sizer->Add(new wxStaticText(this, 1194, "Font Preview:"), 0, wxLEFT | wxRIGHT | wxTOP, FromDIP(8));
  sizer->Add(preview_, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
  sizer->Add(missing_, 0, wxLEFT | wxRIGHT, FromDIP(8));
  sizer->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(8));
  SetSizerAndFit(sizer);

  families_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) {
    if (!fillingFamilies_) ChooseFamily(e.GetIndex(), false);
  });
  variations_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) {
    if (!fillingVariations_) ShowVariation(!autoChoice_);
  });
  // The rows that a scroll brought into view get their images once the list is idle again.
  families_->Bind(wxEVT_IDLE, [this](wxIdleEvent& e) {
    e.Skip();
    // Idle events come often, so the comparison with the last top row keeps them cheap while
    // nothing has scrolled.
    if (families_->GetTopItem() != topInView_) LoadRowsInView();
  });
  families_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { UseFont(); });
  variations_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { UseFont(); });
  // Replaces the dialog's own handling of the OK button: the window closes from UseFont, and stays
  // open when no font could be loaded.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { UseFont(); }, wxID_OK);
  filter_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { UseFont(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    // Clearing the field raises a text event, and its handler below refills the list and returns
    // to the initial row.
    filter_->Clear();
    filter_->SetFocus();
  }, kReset);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { uiEventLog("help FontBrowser"); }, kHelp);
  filter_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    std::string text = filter_->GetValue().utf8_string();
    FillFamilies(fontFamilyFilter(document_, installed_, recent_, text));
    if (text.empty()) {
      SelectInitial();
    } else if (!rows_.empty()) {
      // Selecting the row raises the selection event, which runs ChooseFamily; nothing more is
      // needed here.
      families_->SetItemState(0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                              wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
      families_->EnsureVisible(0);
    }
  });

  // Comes after all controls exist, as filling the rows also empties the variations and updates
  // the preview, the warning and the button.
  FillFamilies(fontFamilyRows(document_, installed_, recent_));
  SelectInitial();
  uiEventLog("font-browser families=%zu document=%zu installed=%zu recent=%zu", rows_.size(), document_.size(),
             installed_.size(), recent_.size());
  filter_->SetFocus();
  CentreOnParent();
  // After the centring, so that a stored position takes its place.
  restoreWindowPosition("FontDialog", this);
}

// Replaces all rows and leaves no family chosen; the caller then selects one. Images loaded
// earlier are found again through their slots, so a refill does not read them a second time.
void FontBrowserWindow::FillFamilies(const std::vector<FontFamilyRow>& rows) {
  fillingFamilies_ = true;
  rows_ = rows;
  // Row numbers now mean other families. Without this, ChooseFamily would take the same number for
  // the family already shown and do nothing.
  currentRow_ = -1;
  families_->DeleteAllItems();
  for (size_t i = 0; i < rows_.size(); i++) {
    long row = families_->InsertItem(static_cast<long>(i), "");
    families_->SetItem(row, 1, rows_[i].family ? wxString::FromUTF8(rows_[i].family->name) : wxString(kSeparatorRow));
    families_->SetItemColumnImage(row, 2, SlotOf(row));
  }
  fillingFamilies_ = false;
  fillingVariations_ = true;
  variations_->DeleteAllItems();
  fillingVariations_ = false;
  // With no variation selected this hides the preview and disables the button.
  ShowVariation(false);
  LoadRowsInView();
}

// The document's families take the first slots, the separator the next, the installed families the
// rest. With 3 document families, slots 0 to 2 are theirs, 3 is the separator, and the installed
// family at position 2 has slot 3 + 1 + 2 = 6. The constructor makes one slot for each of these.
int FontBrowserWindow::SlotOf(long row) const {
  const FontBrowserFamily* family = rows_[static_cast<size_t>(row)].family;
  if (!family) return static_cast<int>(document_.size());
  return family->kind == 1 ? family->position : static_cast<int>(document_.size()) + 1 + family->position;
}

void FontBrowserWindow::LoadRowsInView() {
  long top = families_->GetTopItem();
  topInView_ = top;
  // The last row is included, which also covers a row partly in view at the bottom: with top row
  // 10 and 12 rows a page, rows 10 to 22 are loaded.
  LoadRowImages(top < 0 ? 0 : top, (top < 0 ? 0 : top) + families_->GetCountPerPage());
}

void FontBrowserWindow::LoadRowImages(long first, long last) {
  const long count = static_cast<long>(rows_.size());
  int loaded = 0;
  for (long row = std::max(0L, first); row <= last && row < count; row++) {
    if (!rows_[static_cast<size_t>(row)].family) continue;
    const size_t slot = static_cast<size_t>(SlotOf(row));
    if (slot >= tried_.size() || tried_[slot]) continue;
    // Each row on its own: a failure leaves its placeholder and the next row goes on.
    try {
      if (LoadRowImage(row)) loaded++;
    } catch (...) {
      kvoDiagPrintf(__FILE__, __LINE__, "FontDlg", "Loading font %ld example failed\n", row);
    }
    // Set after a failure as well, so a font without an image is not tried again at every scroll.
    // Its placeholder then stays for as long as the window is open.
    tried_[slot] = 1;
  }
  if (loaded) uiEventLog("font-browser row-images loaded=%d", loaded);
}

// Checks the font index against the list of the family's kind and fills the part of the request
// that names the font. The request keeps pointers into the folder, the family and the variation,
// so these have to outlive it. A document font also gets the installed list as its second list.
bool FontBrowserWindow::FillRequest(const FontBrowserFamily& family, const FontBrowserVariation& v,
                                    const std::string& folder, KVOFontPreview* r) const {
  FontListEntry* list = family.kind == 1 ? owner_->documentFonts : owner_->installedFonts;
  int32_t count = family.kind == 1 ? owner_->documentCount : owner_->installedCount;
  if (!list || v.fontIndex < 0 || v.fontIndex >= count) return false;
  r->list = list;
  r->count = count;
  r->index = v.fontIndex;
  if (family.kind == 1) {
    r->list2 = owner_->installedFonts;
    r->count2 = owner_->installedCount;
    r->displayName = v.displayName.c_str();
  }
  r->folder = folder.c_str();
  r->subFamily = v.style.c_str();
  return true;
}

// Shows the family by its first variation. The path of the image is worked out before anything is
// rendered, so an existing file is used without opening an engine and a document. Returns false
// when there is no image to show, and the row keeps its placeholder.
bool FontBrowserWindow::LoadRowImage(long row) {
  const FontBrowserFamily* family = rows_[static_cast<size_t>(row)].family;
  if (family->variations.empty()) return false;
  char data[512] = "";
  getUserDataFolder(data, sizeof data);
  if (!data[0]) return false;
  const std::string folder = std::string(data) + "/font-example";
  KVOFontPreview r{};
  if (!FillRequest(*family, family->variations[0], folder, &r)) return false;
  char path[1024] = "";
  if (!kvoFontPreviewPath(&r, &r.list[r.index], path, sizeof path)) return false;
  // A document family's missing image is rendered now; installed families' images come from
  // the frame's example worker only.
  if (!wxFileExists(wxString::FromUTF8(path)) && family->kind == 1) {
    const char* fonts = GetMainFrame() ? wxGetApp().GetBuiltInFontsDir() : nullptr;
    Runway* runway = fonts ? runwayCreate(nullptr) : nullptr;
    KVODoc* doc = runway ? kvoDocOpen(runway, (std::string(fonts) + "/New Document.pdt").c_str(), 0) : nullptr;
    if (doc) {
      r.doc = doc;
      r.pageWidth = kRowImageWidth;
      r.pageHeight = kRowImageHeight;
      r.sample = u"ABfg27";
      r.centred = 1;
      r.size = 14;
      if (kvoFontPreviewRender(&r) == 0 && r.path[0]) owner_->lastRendering = r.path;
      missing_->Show(r.missing && r.missing[0]);
      free(r.missing);
    }
    kvoDocFree(doc);
    runwayFree(runway);
    kvoClearError();
  }
  wxImage image;
  // Asked again because the rendering above may have failed or, for an installed family, was not
  // tried.
  if (!wxFileExists(wxString::FromUTF8(path))) return false;
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  {
    // Keeps an unreadable image file from raising a message for the user; the row just goes
    // without its image.
    wxLogNull quiet;
    if (!image.LoadFile(wxString::FromUTF8(path)) || !image.IsOk()) return false;
  }
  if (image.GetWidth() != kRowImageWidth || image.GetHeight() != kRowImageHeight)
    image.Rescale(kRowImageWidth, kRowImageHeight, wxIMAGE_QUALITY_HIGH);
  images_->Replace(SlotOf(row), wxBitmap(image));
  families_->RefreshItem(row);
  return true;
}

// Lists the family's variations and selects one of them. A row already chosen is left alone, which
// matters in SelectInitial: there the selection event may have done the work before the direct
// call.
void FontBrowserWindow::ChooseFamily(long row, bool automatic) {
  if (row < 0 || row >= static_cast<long>(rows_.size()) || !rows_[row].family || row == currentRow_) return;
  const FontBrowserFamily* family = rows_[row].family;
  fillingVariations_ = true;
  variations_->DeleteAllItems();
  for (size_t i = 0; i < family->variations.size(); i++)
    variations_->InsertItem(static_cast<long>(i), wxString::FromUTF8(family->variations[i].label));
  fillingVariations_ = false;
  // Set before a variation is selected, as the event this raises runs ShowVariation, which asks
  // CurrentFamily.
  currentRow_ = row;
  int chosen = fontChooseVariation(*family, rememberedKey_);
  if (chosen < 0) return;
  (void)automatic;
  // An automatic choice keeps the remembered key.
  autoChoice_ = true;
  variations_->SetItemState(chosen, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                            wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  autoChoice_ = false;
  variations_->EnsureVisible(chosen);
}

// Draws the large preview of the selected variation, or hides it and disables the button when none
// is selected. A failed rendering hides the preview too, but the font can still be used.
void FontBrowserWindow::ShowVariation(bool byUser) {
  const FontBrowserFamily* family = CurrentFamily();
  long index = variations_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (!family || index < 0 || index >= static_cast<long>(family->variations.size())) {
    preview_->Hide();
    missing_->Hide();
    use_->Disable();
    Layout();
    return;
  }
  use_->Enable();
  const FontBrowserVariation& v = family->variations[static_cast<size_t>(index)];
  // Kept for the user's own choices, so that passing through a family without this style does not
  // change what the next family opens at.
  if (byUser) rememberedKey_ = v.key;
  // The large preview: one line of the sample (the renderer's own without one), in the user
  // data folder's "font-preview" (kept between runs) or, with a sample, "font-select".
  char data[512] = "";
  getUserDataFolder(data, sizeof data);
  CMainFrame* frame = GetMainFrame();
  const char* fonts = frame ? wxGetApp().GetBuiltInFontsDir() : nullptr;
  std::string folder = std::string(data) + (owner_->Sample().empty() ? "/font-preview" : "/font-select");
  FontListEntry* list = family->kind == 1 ? owner_->documentFonts : owner_->installedFonts;
  int32_t count = family->kind == 1 ? owner_->documentCount : owner_->installedCount;
  bool shown = false;
  int rc = -1;
  // With the full flag a folder that exists already counts as success, so this fails only when the
  // folder cannot be made.
  if (data[0] && fonts && list && wxFileName::Mkdir(wxString::FromUTF8(folder), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL)) {
    Runway* runway = runwayCreate(nullptr);
    std::string templatePath = std::string(fonts) + "/New Document.pdt";
    KVODoc* preview = runway ? kvoDocOpen(runway, templatePath.c_str(), 0) : nullptr;
    if (preview) {
      wxSize size = preview_->GetSize();
      KVOFontPreview r{};
      r.doc = preview;
      r.list = list;
      r.count = count;
      r.index = v.fontIndex;
      if (family->kind == 1) {
        r.list2 = owner_->installedFonts;
        r.count2 = owner_->installedCount;
        r.displayName = v.displayName.c_str();
      }
      r.pageWidth = static_cast<float>(size.GetWidth());
      r.pageHeight = static_cast<float>(size.GetHeight());
      r.folder = folder.c_str();
      // Points into the FontDlg's own string, which lives longer than this request.
      r.sample = owner_->Sample().empty() ? nullptr : owner_->Sample().c_str();
      r.subFamily = v.style.c_str();
      r.collectMissing = r.sample != nullptr;
      // Without a sample an earlier file is reused; with one, only the file of the most recent
      // rendering of this run (any other is made anew).
      char earlier[1024] = "";
      if (owner_->Sample().empty()) {
        rc = kvoFontPreviewRender(&r);
      } else if (kvoFontPreviewPath(&r, &r.list[r.index], earlier, sizeof earlier) && earlier == owner_->lastRendering &&
                 wxFileExists(wxString::FromUTF8(earlier))) {
        // Copies as many bytes as r.path holds, so earlier must never be made the smaller of the
        // two buffers.
        memcpy(r.path, earlier, sizeof r.path);
        rc = 0;
        uiEventLog("font-browser preview reused");
      } else {
        rc = kvoFontPreview(&r);
      }
      if (rc == 0 && r.path[0]) {
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        wxImage image;
        if (image.LoadFile(wxString::FromUTF8(r.path))) {
          preview_->SetBitmap(wxBitmap(image));
          shown = true;
        }
        // The file is remembered even when it could not be shown; a later preview with a sample
        // compares its path with this one.
        owner_->lastRendering = r.path;
      }
      missing_->Show(r.missing && r.missing[0]);
      free(r.missing);
    }
    else rc = kvoErrorCode();
    kvoDocFree(preview);
    runwayFree(runway);
    // Last, because the error code has to be read into rc before it is cleared.
    kvoClearError();
  }
  preview_->Show(shown);
  Layout();
  // preview: 1 shown, else 0 and the renderer's code (-1: nothing to render with).
  uiEventLog("font-browser variation=\"%s\" label=\"%s\" preview=%d rc=%d", family->name.c_str(),
             v.label.c_str(), shown ? 1 : 0, rc);
}

// Starts the window at the selection's font. When fontInitialRow finds no row, nothing is selected
// and the button stays disabled.
void FontBrowserWindow::SelectInitial() {
  int variation = -1;
  int row = fontInitialRow(rows_, displayNameOf(owner_->SelectionFontName().c_str()), &variation);
  if (row < 0) return;
  const FontBrowserFamily* family = rows_[static_cast<size_t>(row)].family;
  // Set before the row is selected, since ChooseFamily picks the variation by this key.
  rememberedKey_ = family->variations[static_cast<size_t>(variation)].key;
  families_->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  families_->EnsureVisible(row);
  // Loads the rows around the chosen one, wherever the scroll has put it: for row 20 these are
  // rows 13 to 26. LoadRowImages cuts the range at both ends of the list.
  LoadRowImages(row - 7, row + 6);
  ChooseFamily(row, true);
}

// Loads the chosen font and gives it to the first target that applies: selected objects with text,
// then selected text, then the text format bar for what is typed next. Without a document, a
// selected variation or a loadable font it returns and the window stays open.
void FontBrowserWindow::UseFont() {
  const FontBrowserFamily* family = CurrentFamily();
  long index = variations_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  CMainFrame* frame = GetMainFrame();
  CCorvanTaviView* view = frame ? frame->GetTaviView() : nullptr;
  IPDoc* doc = view ? frame->GetActiveDocument()->GetPDDoc() : nullptr;
  if (!family || index < 0 || index >= static_cast<long>(family->variations.size()) || !doc) return;
  const FontBrowserVariation& v = family->variations[static_cast<size_t>(index)];
  // Goes through FindFont, so the font is also added to the document's recent names, which the
  // browser reads the next time it opens.
  IPFont* font = owner_->FindFont(doc, v.displayName.c_str(), -1, 1, 0);
  if (!font) return;
  StorePosition();
  const char* target = "bar";
  if (view->HasSelectedObjects() && view->SelectionHasTextObjects() && view->GetObjectTool()) {
    view->SetObjectFont(font);
    target = "objects";
  } else if (view->HasTextSelection() && view->GetTextEditor()) {
    view->GetTextEditor()->ChangeFont(font, nullptr, 0);
    target = "text";
  } else if (TextToolBar* bar = frame->GetTextToolBar()) {
    char name[256] = "";
    ipFontGetName(font, name, sizeof name);
    // Points into name, so the buffer has to stay alive until the bar and the style lookup are
    // done with it.
    const char* base = kvoSkipSubsetPrefix(name);
    bar->SetFontName(base);
    int style = ipFontGetStyle(base, font);
    // Style 1 is bold, 2 is italic and 3 is both, so a style of 3 sets both flags and any other
    // value clears them.
    bar->bold = style == 1 || style == 3;
    bar->italic = style == 2 || style == 3;
  }
  kvoClearError();
  uiEventLog("font-browser use \"%s\" to=%s", v.displayName.c_str(), target);
  EndModal(wxID_OK);
}

}  // namespace

// The window reads this object's font lists for as long as it runs. On OK its position was already
// stored by UseFont, so it is stored here for the other answers.
int FontDlg::DoModal(wxWindow* parent) {
  FontBrowserWindow window(parent, this);
  int answer = window.ShowModal();
  if (answer != wxID_OK) window.StorePosition();
  return answer;
}
