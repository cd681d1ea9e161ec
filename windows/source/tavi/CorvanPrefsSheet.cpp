// The export preferences sheet (see CorvanPrefsSheet.h).
#include "windows/source/tavi/CorvanPrefsSheet.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <tuple>
#include <utility>

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "corvan3/corvanExtract.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ControlModels.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/FileDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/StyledBases.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Shows the export settings on four pages and puts the user's choices back into the preferences
// record. Each page fills its controls from exportValues when it is built and holds the changes in
// the controls until OK, when Run has the pages that were shown store them as text. The General
// and Text pages affect each other through the sheet's generalPage and textPage pointers, so
// either reads the other's current choice and not the stored one. Run changes the record alone;
// writing it to the settings file is left to the caller.
constexpr const char* kSheetSection = "CorvanPrefs";
// The image formats offered, in list order.
constexpr int kImageCodes[5] = {0, 1, 2, 3, 5};

// The English text stands in when the string table gives an empty string for the id.
std::string text(int id, const char* english) {
  std::string s = getCorvanString(id);
  return s.empty() ? english : s;
}

std::string utf8(const wxString& s) { return std::string(s.utf8_str()); }

// Formats for which the General page offers no image settings; FormatRule and ImageOutputRule both
// go by it.
bool noImagesFormat(int code) { return code >= 7 && code <= 9; }  // RTF, Word and the word processor

// A titled group of rows on a page.
wxStaticBoxSizer* group(wxWindow* page, wxSizer* top, const char* title) {
  auto* box = new wxStaticBoxSizer(wxVERTICAL, page, wxString::FromUTF8(title));
  top->Add(box, 0, wxEXPAND | wxALL, 6);
  return box;
}

wxBoxSizer* line(wxSizer* parent) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  parent->Add(row, 0, wxEXPAND | wxALL, 4);
  return row;
}

// The part of a path after its last separator; "None" without one.
wxString fileLabel(const std::string& path) {
  // Accepts both kinds of separator. An empty path, or one that ends in a separator, has no name
  // part and shows as "None".
  std::string::size_type at = path.find_last_of("/\\");
  std::string name = at == std::string::npos ? path : path.substr(at + 1);
  return name.empty() ? wxString("None") : wxString::FromUTF8(name);
}

}  // namespace

// ---- every page ----

CCorvanPrefsPage::CCorvanPrefsPage(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view,
                                   CCorvanPrefsSheet* sheet)
    : wxPanel(parent), prefs_(prefs), view_(view), sheet_(sheet) {
  // The panel owns the sizer from here on; the derived pages add their rows to it through top_.
  SetSizer(top_ = new wxBoxSizer(wxVERTICAL));
}

int CCorvanPrefsPage::Value(const char* key) const { return prefsGetExportInt(prefs_, key); }

// A tick arrives here as a bool converted to int, so it is stored as "1" or "0", the form that
// Value reads back.
void CCorvanPrefsPage::Store(const char* key, int value) { prefs_->exportValues[key] = std::to_string(value); }

wxCheckBox* CCorvanPrefsPage::Check(wxWindow* parent, int id, const char* label, const char* key) {
  auto* box = new wxCheckBox(parent, id, wxString::FromUTF8(label));
  // A null key leaves the box unticked, for settings that are not a plain 0 or 1 and that the
  // caller ticks itself.
  box->SetValue(key && Value(key) != 0);
  return box;
}

// ---- General ----

CTarvoPrefsPage5::CTarvoPrefsPage5(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view,
                                   CCorvanPrefsSheet* sheet)
    : CCorvanPrefsPage(parent, prefs, view, sheet) {
  wxBoxSizer* top = top_;
  textOut_ = Check(this, 1003, "&Text Output", "Output Text");
  auto* textGroup = new wxBoxSizer(wxVERTICAL);
  top->Add(textGroup, 0, wxEXPAND | wxALL, 6);
  textGroup->Add(textOut_, 0, wxALL, 4);
  wxBoxSizer* row = line(textGroup);
  formatLabel_ = new wxStaticText(this, 1080, "F&ormat:");
  format_ = new wxChoice(this, 1004);
  // If the stored format is not in the list, the first entry is selected.
  int stored = Value("Output Format"), selected = 0;
  for (int code = 0; code <= 9; code++) {
    const char* name = getExportFormatName(code);
    if (!name || !*name) continue;
    int item = format_->Append(wxString::FromUTF8(name));
    // Codes without a name are left out, so a list position can differ from the format code. The
    // code therefore travels as the item's client data, and TextFormat reads it back.
    format_->SetClientData(item, reinterpret_cast<void*>(static_cast<intptr_t>(code)));
    if (code == stored) selected = item;
  }
  format_->SetSelection(selected);
  row->Add(formatLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  row->Add(format_, 0, wxALIGN_CENTER_VERTICAL);
  rightToLeft_ = Check(this, 1046, "&Right-to-left reading order", "Right2Left Reading");
  textGroup->Add(rightToLeft_, 0, wxALL, 4);
  imageOut_ = Check(this, 1000, "&Image Output", "Output Images");
  auto* imageGroup = new wxBoxSizer(wxVERTICAL);
  top->Add(imageGroup, 0, wxEXPAND | wxALL, 6);
  imageGroup->Add(imageOut_, 0, wxALL, 4);
  row = line(imageGroup);
  imageFormatLabel_ = new wxStaticText(this, 1081, "For&mat:");
  imageFormat_ = new wxChoice(this, 1009);
  // Matched by name, because positions and codes differ: PNG is item 4 but code 5. A stored code
  // without a name, such as 4, selects nothing.
  const std::string storedImage = imageFormatName(Value("Image Format"));
  for (int code : kImageCodes) {
    int item = imageFormat_->Append(imageFormatName(code));
    if (storedImage == imageFormatName(code)) imageFormat_->SetSelection(item);
  }
  row->Add(imageFormatLabel_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  row->Add(imageFormat_, 0, wxALIGN_CENTER_VERTICAL);
  renderPage_ = Check(this, 1050, "&Convert each page into an image", "RenderPage");
  subfolders_ = Check(this, 1049, "&Place images in sub-folders", "ImageSubfolder");
  imageGroup->Add(renderPage_, 0, wxALL, 4);
  imageGroup->Add(subfolders_, 0, wxALL, 4);
  // SetValue on a wxCheckBox sends no event, so the rules can tick boxes without setting off these
  // handlers, and call one another directly where a change has to spread.
  textOut_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { TextOutputRule(); });
  imageOut_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ImageOutputRule(); });
  renderPage_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ImageOutputRule(); });
  format_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { FormatRule(TextFormat()); });
  // Brings the controls into line with the stored values. The Text page is built after this one,
  // so sheet_->textPage must be null at this point for the test in TextOutputRule to work.
  TextOutputRule();
  ImageOutputRule();
}

// Gives the choice as it stands in the list, which the Text page uses before anything is stored.
// No selection counts as code 0.
int CTarvoPrefsPage5::TextFormat() const {
  int item = format_->GetSelection();
  return item < 0 ? 0 : static_cast<int>(reinterpret_cast<intptr_t>(format_->GetClientData(item)));
}

bool CTarvoPrefsPage5::ConvertsPages() const { return renderPage_->GetValue(); }

// The formats 7 to 9 lose all the image controls, while an EPUB format keeps the image format list
// and loses the other two. Those boxes are unticked as well as disabled, so that OnOK does not
// store a choice the format cannot use.
void CTarvoPrefsPage5::FormatRule(int code) {
  bool epub = corvanIsEpubFormat(code);
  imageFormatLabel_->Enable(!noImagesFormat(code));
  imageFormat_->Enable(!noImagesFormat(code));
  for (wxCheckBox* box : {subfolders_, renderPage_}) {
    box->Enable(!noImagesFormat(code) && !epub);
    if (noImagesFormat(code) || epub) box->SetValue(false);
  }
}

// Text output and page-to-image conversion exclude each other, so ticking text clears renderPage_.
// With text off, image output is ticked instead, which keeps at least one kind of output on.
void CTarvoPrefsPage5::TextOutputRule() {
  bool on = textOut_->GetValue();
  formatLabel_->Enable(on);
  format_->Enable(on);
  rightToLeft_->Enable(on);
  if (on) {
    renderPage_->SetValue(false);
    FormatRule(TextFormat());
    // Has to follow the general enabling above: the reading order is not offered while the Text
    // page preserves the layout.
    rightToLeft_->Enable(!(sheet_->textPage && sheet_->textPage->RetainsLayout()));
  } else {
    imageOut_->SetValue(true);
    imageOut_->Enable();
    for (wxWindow* w : std::initializer_list<wxWindow*>{imageFormatLabel_, imageFormat_, subfolders_, renderPage_})
      w->Enable();
  }
}

// The counterpart of TextOutputRule, which it may call; TextOutputRule does not call back, so the
// two cannot loop.
void CTarvoPrefsPage5::ImageOutputRule() {
  bool on = imageOut_->GetValue();
  for (wxWindow* w : std::initializer_list<wxWindow*>{imageFormatLabel_, imageFormat_, renderPage_, subfolders_})
    w->Enable(on);
  // Has to come before the renderPage_ test below. With images off and page conversion ticked,
  // TextOutputRule clears the conversion, so the text tick just set is not removed again.
  if (!on) {
    textOut_->SetValue(true);
    TextOutputRule();
  }
  // Converting whole pages to images rules out text output, so this tick wins over the text box.
  if (renderPage_->GetValue()) textOut_->SetValue(false);
  int code = TextFormat();
  if (textOut_->GetValue()) {
    for (wxWindow* w : std::initializer_list<wxWindow*>{textOut_, formatLabel_, format_, rightToLeft_}) w->Enable();
    if (noImagesFormat(code)) {
      imageFormatLabel_->Disable();
      imageFormat_->Disable();
    }
    if (noImagesFormat(code) || corvanIsEpubFormat(code)) {
      renderPage_->Disable();
      subfolders_->Disable();
    }
  } else {
    for (wxWindow* w : std::initializer_list<wxWindow*>{formatLabel_, format_, rightToLeft_}) w->Disable();
    // Unticked as well as disabled, so that OnOK stores 0 for the reading order when there is no
    // text output.
    rightToLeft_->SetValue(false);
  }
}

void CTarvoPrefsPage5::OnOK() {
  Store("Output Text", textOut_->GetValue());
  Store("Output Format", TextFormat());
  Store("Right2Left Reading", rightToLeft_->GetValue());
  Store("Output Images", imageOut_->GetValue());
  int item = imageFormat_->GetSelection();
  // Stored by way of the name, since the list position is not the code: the fifth entry, PNG, is
  // stored as 5. Without a selection the earlier value stays.
  if (item >= 0) Store("Image Format", imageFormatCode(utf8(imageFormat_->GetString(item)).c_str()));
  Store("RenderPage", renderPage_->GetValue());
  Store("ImageSubfolder", subfolders_->GetValue());
}

// ---- Text ----

CTarvoPrefsPage6::CTarvoPrefsPage6(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view,
                                   CCorvanPrefsSheet* sheet)
    : CCorvanPrefsPage(parent, prefs, view, sheet) {
  wxBoxSizer* top = top_;
  wxStaticBoxSizer* flow = group(this, top, "Text Flow");
  // The controls get the static box as their parent, not the page, as wxWidgets expects for the
  // content of a wxStaticBoxSizer.
  wxWindow* f = flow->GetStaticBox();
  captions_ = Check(f, 1001, "Identify i&mage captions", "Include Captions");
  layout_ = Check(f, 1081, "&Try to preserve layout", "Retain Layout");
  // The tick goes to "Ignore Text" as it is, without inversion, although label and key read like
  // opposites.
  vectorText_ = Check(f, 1019, "&Render text in vector artwork", "Ignore Text");
  speech_ = Check(f, 1113, "Recognise \"&speech marks\"", "Interpret as a book");
  lineBreaks_ = Check(f, 1006, "Preserve &line breaks", "Preserve Line Breaks");
  dehyphenate_ = Check(f, 1051, "&De-hyphenate words", "Dehyphenation");
  filePerPage_ = Check(f, 1005, "&Create file for every page/article", "File Per Page");
  for (wxCheckBox* box : {captions_, layout_, vectorText_, speech_, lineBreaks_, dehyphenate_, filePerPage_})
    flow->Add(box, 0, wxALL, 3);
  wxStaticBoxSizer* look = group(this, top, "Text Appearance");
  wxWindow* a = look->GetStaticBox();
  hyperlinks_ = Check(a, 1066, "&Hyperlinks", "Hyperlinks");
  bookmarks_ = Check(a, 1067, "&Bookmarks", "Bookmarks");
  look->Add(hyperlinks_, 0, wxALL, 3);
  look->Add(bookmarks_, 0, wxALL, 3);
  pageBreaks_ = Check(a, 1052, "&Page breaks:", "Page Breaks");
  auto it = prefs->exportValues.find("PageBreakText");
  pageBreakText_ = new wxTextCtrl(a, 1047, it == prefs->exportValues.end() ? wxString() : wxString::FromUTF8(it->second));
  wxBoxSizer* row = line(look);
  row->Add(pageBreaks_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  row->Add(pageBreakText_, 1, wxALIGN_CENTER_VERTICAL);
  utf8_ = Check(a, 1046, "&Use UTF-8 encoding", nullptr);
  // Set by hand because the stored value is 33 or -1: Check would tick the box for -1 too, as it
  // is not 0. OnOK writes back one of these two numbers, so once this page has been shown any
  // other stored encoding becomes -1.
  utf8_->SetValue(Value("Character Encoding") == 33);
  look->Add(utf8_, 0, wxALL, 3);
  for (wxCheckBox* box : {layout_, pageBreaks_, lineBreaks_}) box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { Rules(); });
  // A starting value from the record; OnShown replaces it with the General page's current choice.
  // Rules is not run here, since the sheet calls OnShown when the page appears.
  format_ = prefsGetExportInt(prefs, "Output Format");
}

bool CTarvoPrefsPage6::RetainsLayout() const { return layout_->GetValue(); }

// The format may have been changed on the General page since the last visit, so it is fetched
// again before the rules run.
void CTarvoPrefsPage6::OnShown() {
  if (sheet_->generalPage) format_ = sheet_->generalPage->TextFormat();
  Rules();
}

// Works out the state afresh each time: controls are first enabled, then taken away by format,
// layout and line breaks in turn. The order matters, because an enabling step placed later would
// undo an earlier restriction.
void CTarvoPrefsPage6::Rules() {
  const bool epub = corvanIsEpubFormat(format_);
  const bool converts = sheet_->generalPage ? sheet_->generalPage->ConvertsPages() : Value("RenderPage") != 0;
  // What the format allows at all.
  for (wxCheckBox* box : {layout_, filePerPage_, bookmarks_, utf8_}) box->Enable();
  if (epub) {
    // EPUB fixes these values as well as greying the boxes: no layout and no file per page, but
    // bookmarks and UTF-8 on. The ticks stay that way if another format is chosen later.
    for (wxCheckBox* box : {layout_, filePerPage_}) box->Disable(), box->SetValue(false);
    for (wxCheckBox* box : {bookmarks_, utf8_}) box->Disable(), box->SetValue(true);
  }
  // The box is greyed but keeps its tick, which is why the layout test below also asks for
  // articles.
  if (format_ == 10 || sheet_->articles) layout_->Disable();
  // What the layout and line-break choices leave.
  if (!epub) filePerPage_->Enable();
  for (wxCheckBox* box : {dehyphenate_, captions_, lineBreaks_}) box->Enable();
  vectorText_->Enable(!converts);
  if (layout_->GetValue() && !sheet_->articles) {
    if (format_ == 4)
      for (wxCheckBox* box : {filePerPage_, vectorText_, dehyphenate_}) box->Disable();
    if (format_ == 0 || format_ == 1)
      for (wxCheckBox* box : {dehyphenate_, lineBreaks_}) box->Disable();
    captions_->Disable();
  }
  // Preserving line breaks and joining hyphenated words exclude each other; the dehyphenation tick
  // itself is kept and only greyed.
  if (lineBreaks_->GetValue()) dehyphenate_->Disable();
  pageBreakText_->Enable(pageBreaks_->GetValue());
  // The reading order box on the General page depends on the layout tick, so that page has to be
  // updated too. TextOutputRule does not call Rules, so this ends there.
  if (sheet_->generalPage) sheet_->generalPage->TextOutputRule();
}

void CTarvoPrefsPage6::OnOK() {
  Store("Include Captions", captions_->GetValue());
  Store("Retain Layout", layout_->GetValue());
  Store("Ignore Text", vectorText_->GetValue());
  Store("Interpret as a book", speech_->GetValue());
  Store("Preserve Line Breaks", lineBreaks_->GetValue());
  Store("Dehyphenation", dehyphenate_->GetValue());
  Store("File Per Page", filePerPage_->GetValue());
  Store("Hyperlinks", hyperlinks_->GetValue());
  Store("Bookmarks", bookmarks_->GetValue());
  Store("Page Breaks", pageBreaks_->GetValue());
  prefs_->exportValues["PageBreakText"] = utf8(pageBreakText_->GetValue());
  Store("Character Encoding", utf8_->GetValue() ? 33 : -1);
}

// ---- Image ----

CTarvoPrefsPage7::CTarvoPrefsPage7(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view,
                                   CCorvanPrefsSheet* sheet)
    : CCorvanPrefsPage(parent, prefs, view, sheet) {
  wxBoxSizer* top = top_;
  illustrations_ = Check(this, 1022, "&Auto-identify vector artwork", "Illustrations");
  opi_ = Check(this, 1046, "&Use original OPI name if available", "OPI Names");
  top->Add(illustrations_, 0, wxALL, 6);
  top->Add(opi_, 0, wxALL, 6);
  // One number holds both the tick and the way of scaling: 0 is off, 1 to 3 are the entries of the
  // mode list, and 4 is a fixed resolution.
  int mode = Value("Scale Mode");
  scaling_ = Check(this, 1114, "Image &Scaling", nullptr);
  scaling_->SetValue(mode != 0);
  top->Add(scaling_, 0, wxALL, 6);
  auto* grid = new wxFlexGridSizer(2, 6, 8);
  grid->AddGrowableCol(1);
  // wxRB_GROUP starts the radio group; sized_ is made without it and so joins the same group. No
  // other radio button may come between them.
  fixed_ = new wxRadioButton(this, 1024, "&Fix image resolution at:", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  resolution_ = new wxChoice(this, 1010);
  for (const char* dpi : {"72", "100", "150", "300", "400", "600", "720", "800", "1200"}) resolution_->Append(dpi);
  // The setting is a position in the list and not a dpi value: 1 means "100". A new resolution
  // added anywhere but at the end would change the meaning of stored values.
  int rez = Value("Render Rez");
  resolution_->SetSelection(rez >= 0 && rez <= 8 ? rez : 0);
  auto* rezRow = new wxBoxSizer(wxHORIZONTAL);
  rezRow->Add(resolution_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  rezRow->Add(new wxStaticText(this, 40048, "dpi"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(fixed_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(rezRow, 0, wxALIGN_CENTER_VERTICAL);
  sized_ = new wxRadioButton(this, 1025, "");
  sized_->SetToolTip("Size the images");
  mode_ = new wxChoice(this, 1027);
  for (const char* item : {"Set image size", "Max. image size", "Scale image"}) mode_->Append(item);
  // List positions start at 0 and stored modes at 1, so mode 3 selects "Scale image". Modes 0 and
  // 4 name no entry and show the first.
  mode_->SetSelection(mode >= 1 && mode <= 3 ? mode - 1 : 0);
  grid->Add(sized_, 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(mode_, 0, wxALIGN_CENTER_VERTICAL);
  // Makes one row with label, number field and unit, and hands the controls back through the
  // pointers to the page's members, which Enabling and UnitLabels use later. A negative stored
  // size is shown as 0.
  auto sizeRow = [&](int labelId, const char* label, int editId, const char* key, int unitId, wxStaticText** labelOut,
                     wxTextCtrl** editOut, wxStaticText** unitOut) {
    *labelOut = new wxStaticText(this, labelId, label);
    *editOut = new wxTextCtrl(this, editId, wxString::Format("%d", std::max(0, Value(key))));
    (*editOut)->Bind(wxEVT_CHAR, taviDigitsOnly);
    *unitOut = new wxStaticText(this, unitId, "pixels");
    auto* r = new wxBoxSizer(wxHORIZONTAL);
    r->Add(*editOut, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    r->Add(*unitOut, 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(*labelOut, 0, wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT);
    grid->Add(r, 0, wxALIGN_CENTER_VERTICAL);
  };
  sizeRow(1059, "width:", 1028, "XScale", 1030, &widthLabel_, &width_, &widthUnit_);
  sizeRow(1061, "height:", 1029, "YScale", 1031, &heightLabel_, &height_, &heightUnit_);
  top->Add(grid, 0, wxLEFT | wxRIGHT, 24);
  auto* depthRow = new wxBoxSizer(wxHORIZONTAL);
  depth_ = new wxChoice(this, 1035);
  for (const char* item : {"Bitmap", "Dithered", "Greyscale", "RGB", "CMYK"}) depth_->Append(item);
  int depth = Value("Render Depth");
  // Stored from 1 to 5, so 4 selects "RGB". A number outside that range falls back on the same
  // entry.
  depth_->SetSelection(depth >= 1 && depth <= 5 ? depth - 1 : 3);
  depthRow->Add(new wxStaticText(this, 4467, "&Colour depth when rendering:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
  depthRow->Add(depth_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(depthRow, 0, wxALL, 6);
  if (mode >= 1 && mode <= 3) sized_->SetValue(true);
  else fixed_->SetValue(true);
  for (wxWindow* w : std::initializer_list<wxWindow*>{fixed_, sized_}) w->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { Enabling(); });
  scaling_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { Enabling(); });
  mode_->Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { UnitLabels(); });
  // Going to a list chooses its way of scaling.
  for (const auto& way : {std::pair<wxChoice*, wxRadioButton*>{mode_, sized_}, {resolution_, fixed_}}) {
    // The handler outlives the loop, so it captures this plain pointer and not the loop variable.
    wxRadioButton* radio = way.second;
    way.first->Bind(wxEVT_SET_FOCUS, [this, radio](wxFocusEvent& event) {
      // Lets the list do its own focus handling; without it the native control might not take the
      // focus properly.
      event.Skip();
      if (!radio->GetValue() || !scaling_->GetValue()) {
        radio->SetValue(true);
        scaling_->SetValue(true);
        Enabling();
      }
    });
  }
  // Run once here because setting the values above sends no events, so the handlers have not done
  // it.
  Enabling();
  UnitLabels();
}

// mode_ stays enabled while the fixed resolution is chosen, so that it can still take the focus
// and thereby switch to sized_.
void CTarvoPrefsPage7::Enabling() {
  const bool on = scaling_->GetValue(), fixed = fixed_->GetValue();
  for (wxWindow* w : std::initializer_list<wxWindow*>{fixed_, sized_, mode_}) w->Enable(on);
  resolution_->Enable(on && fixed);
  for (wxWindow* w : std::initializer_list<wxWindow*>{width_, height_, widthLabel_, heightLabel_, widthUnit_, heightUnit_})
    w->Enable(on && !fixed);
}

void CTarvoPrefsPage7::UnitLabels() {
  // Position 2, "Scale image", counts in percent; the other two entries give pixels.
  wxString unit = mode_->GetSelection() == 2 ? wxString("%") : wxString::FromUTF8(text(54, "pixels"));
  widthUnit_->SetLabel(unit);
  heightUnit_->SetLabel(unit);
  // The new label can have another width, so the page is laid out again.
  Layout();
}

void CTarvoPrefsPage7::OnOK() {
  Store("Illustrations", illustrations_->GetValue());
  Store("OPI Names", opi_->GetValue());
  int mode = 0;
  // The fixed button gives 4; otherwise the list position plus 1, so "Max. image size" gives 2. An
  // empty selection counts as the first entry. With the scaling box off the mode stays 0, whatever
  // the buttons show.
  if (scaling_->GetValue()) mode = fixed_->GetValue() ? 4 : (mode_->GetSelection() < 0 ? 0 : mode_->GetSelection()) + 1;
  Store("Scale Mode", mode);
  Store("Render Rez", resolution_->GetSelection() < 0 ? 0 : resolution_->GetSelection());
  Store("XScale", prefsLeadingNumber(utf8(width_->GetValue()), 32));
  Store("YScale", prefsLeadingNumber(utf8(height_->GetValue()), 32));
  // The reverse of the constructor: position plus 1, and RGB, stored as 4, when nothing is
  // selected.
  Store("Render Depth", (depth_->GetSelection() < 0 ? 3 : depth_->GetSelection()) + 1);
}

// ---- HTML ----

CTarvoPrefsPage8::CTarvoPrefsPage8(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view,
                                   CCorvanPrefsSheet* sheet)
    : CCorvanPrefsPage(parent, prefs, view, sheet) {
  wxBoxSizer* top = top_;
  // Uses find and not the index operator, so that reading an absent key does not add an empty
  // entry to the record.
  auto str = [&](const char* key) {
    auto it = prefs->exportValues.find(key);
    return it == prefs->exportValues.end() ? std::string() : it->second;
  };
  wxStaticBoxSizer* back = group(this, top, "Background");
  wxWindow* b = back->GetStaticBox();
  auto* grid = new wxFlexGridSizer(2, 4, 8);
  grid->AddGrowableCol(1);
  colour_ = new wxTextCtrl(b, 1069, wxString::FromUTF8(str("Background color in HTML")));
  image_ = new wxTextCtrl(b, 1070, wxString::FromUTF8(str("Background image in HTML")));
  grid->Add(new wxStaticText(b, wxID_ANY, "&Colour:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(colour_, 1, wxEXPAND);
  grid->Add(new wxStaticText(b, wxID_ANY, "I&mage:"), 0, wxALIGN_CENTER_VERTICAL);
  grid->Add(image_, 1, wxEXPAND);
  back->Add(grid, 0, wxEXPAND | wxALL, 4);
  wxStaticBoxSizer* files = group(this, top, "Header and Footer Files");
  wxWindow* fb = files->GetStaticBox();
  // The full paths live in these members, because the labels show the file name alone and could
  // not give the path back on OK.
  headerFile_ = str("Page Header File");
  footerFile_ = str("Page Footer File");
  // Builds the header or the footer row. The handlers run long after this lambda has returned, so
  // they capture the check box pointer and the flag by value.
  auto fileRow = [&](int checkId, const char* label, const char* key, int nameId, int buttonId, bool header) {
    auto* check = Check(fb, checkId, label, key);
    auto* name = new wxStaticText(fb, nameId, "None");
    auto* choose = new wxButton(fb, buttonId, "...", wxDefaultPosition, wxDefaultSize, wxBU_EXACTFIT);
    choose->SetToolTip(header ? "Choose the page header file" : "Choose the page footer file");
    wxBoxSizer* row = line(files);
    row->Add(check, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    row->Add(name, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    row->Add(choose, 0, wxALIGN_CENTER_VERTICAL);
    choose->Bind(wxEVT_BUTTON, [this, header](wxCommandEvent&) { ChooseFile(header); });
    check->Bind(wxEVT_CHECKBOX, [this, check, header](wxCommandEvent&) {
      // Ticking the box without a file asks for one straight away, and a cancelled dialog takes
      // the tick back. With a path already known no dialog appears.
      if (check->GetValue() && (header ? headerFile_ : footerFile_).empty()) check->SetValue(ChooseFile(header));
    });
    return std::make_pair(check, name);
  };
  std::tie(header_, headerName_) = fileRow(1123, "&Header:", "Page Header", 1059, 1060, true);
  std::tie(footer_, footerName_) = fileRow(1124, "Foo&ter:", "Page Footer", 1061, 1062, false);
  navigation_ = Check(this, 1115, "Page / Article Na&vigation", "Add Page links");
  top->Add(navigation_, 0, wxALL, 6);
  // The keys, labels and ids share one order, and OnOK repeats the key list in that order to match
  // links_.
  static const char* const kKeys[3] = {"Link text for previous", "Link text for first", "Link text for next"};
  static const char* const kLabels[3] = {"<< &Previous", "| &First |", "&Next >>"};
  static const int kLabelIds[3] = {1116, 1117, 1118}, kEditIds[3] = {1063, 1064, 1065};
  auto* links = new wxFlexGridSizer(2, 4, 8);
  links->AddGrowableCol(1);
  for (int i = 0; i < 3; i++) {
    linkLabels_[i] = new wxStaticText(this, kLabelIds[i], kLabels[i]);
    links_[i] = new wxTextCtrl(this, kEditIds[i], wxString::FromUTF8(str(kKeys[i])));
    links->Add(linkLabels_[i], 0, wxALIGN_CENTER_VERTICAL);
    links->Add(links_[i], 1, wxEXPAND);
  }
  top->Add(links, 0, wxEXPAND | wxLEFT | wxRIGHT, 24);
  borders_ = Check(this, 1068, "&Image borders", "Image borders in HTML");
  frames_ = Check(this, 1110, "Frame&s", "Use Frames");
  top->Add(borders_, 0, wxALL, 6);
  top->Add(frames_, 0, wxALL, 6);
  navigation_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { Navigation(); });
  // Needs headerName_ and footerName_, so it has to come after both rows are made.
  Labels();
  Navigation();
}

// Changes nothing when the user cancels. Otherwise it takes the path and ticks the box, so picking
// a file with the button also turns the header or footer on.
bool CTarvoPrefsPage8::ChooseFile(bool header) {
  CBCGPFileDialogExFPath dialog(true, "", "", OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                                text(header ? 241 : 243, header ? "Page Header file (*.*)|*.*||" : "Page Footer file (*.*)|*.*||"),
                                wxGetTopLevelParent(this));
  dialog.SetMessage(wxString::FromUTF8(text(header ? 240 : 242, header ? "Select page header file" : "Select page footer file")));
  if (dialog.ShowModal() != wxID_OK) return false;
  (header ? headerFile_ : footerFile_) = dialog.GetPathName();
  (header ? header_ : footer_)->SetValue(true);
  Labels();
  return true;
}

// Lays the page out again because the file names differ in width.
void CTarvoPrefsPage8::Labels() {
  headerName_->SetLabel(fileLabel(headerFile_));
  footerName_->SetLabel(fileLabel(footerFile_));
  Layout();
}

// Greys the link texts without clearing them, so they are still stored and return when navigation
// is ticked again.
void CTarvoPrefsPage8::Navigation() {
  for (int i = 0; i < 3; i++) {
    linkLabels_[i]->Enable(navigation_->GetValue());
    links_[i]->Enable(navigation_->GetValue());
  }
}

void CTarvoPrefsPage8::OnOK() {
  prefs_->exportValues["Background color in HTML"] = utf8(colour_->GetValue());
  prefs_->exportValues["Background image in HTML"] = utf8(image_->GetValue());
  Store("Page Header", header_->GetValue());
  Store("Page Footer", footer_->GetValue());
  // The path is stored even when its box is unticked, so the choice is there again the next time
  // the header or footer is switched on.
  prefs_->exportValues["Page Header File"] = headerFile_;
  prefs_->exportValues["Page Footer File"] = footerFile_;
  Store("Add Page links", navigation_->GetValue());
  static const char* const kKeys[3] = {"Link text for previous", "Link text for first", "Link text for next"};
  for (int i = 0; i < 3; i++) prefs_->exportValues[kKeys[i]] = utf8(links_[i]->GetValue());
  Store("Image borders in HTML", borders_->GetValue());
  Store("Use Frames", frames_->GetValue());
}

// ---- the sheet ----

CCorvanPrefsSheet::CCorvanPrefsSheet(wxWindow* parent, CorvanPreferences* prefs, CCorvanTaviView* view, bool articles,
                                     bool pages)
    : articles(articles) {
  (void)pages;
  Create(parent, wxID_ANY, wxString::FromUTF8(text(102, "Export Format")));
  CreateButtons(wxOK | wxCANCEL | wxHELP);
  wxBookCtrlBase* book = GetBookCtrl();
  // The General page comes first and the Text page second; both pointers are set before any page
  // is shown, as OnShown on the Text page uses generalPage.
  generalPage = new CTarvoPrefsPage5(book, prefs, view, this);
  textPage = new CTarvoPrefsPage6(book, prefs, view, this);
  // This order is shared by the page names, the help topics and the stored "LastPane" number, so a
  // page has to be moved in all of them together.
  pages_ = {generalPage, textPage, new CTarvoPrefsPage7(book, prefs, view, this), new CTarvoPrefsPage8(book, prefs, view, this)};
  const char* const names[4] = {"General", "Text", "Image", "HTML"};
  for (int i = 0; i < 4; i++) book->AddPage(pages_[i], names[i]);
  LayoutDialog();
  lastPage_ = profileGetInt(kSheetSection, "LastPane", 0);
  // The number comes from the profile and is used as an index into pages_, so anything outside 0
  // to 3 opens the first page.
  if (lastPage_ < 0 || lastPage_ > 3) lastPage_ = 0;
  book->SetSelection(lastPage_);
  // Done by hand for the opening page, because the page-change handler is bound further down and
  // does not see this selection.
  pages_[lastPage_]->displayed = true;
  pages_[lastPage_]->OnShown();
  book->Bind(wxEVT_BOOKCTRL_PAGE_CHANGED, [this, book](wxBookCtrlEvent& event) {
    event.Skip();
    // Asks the book for its selection and ignores -1 or anything beyond the pages, which would
    // index pages_ out of range.
    int index = book->GetSelection();
    if (index < 0 || index > 3) return;
    lastPage_ = index;
    // Marks the page for Run, which stores only pages that have been shown.
    pages_[index]->displayed = true;
    pages_[index]->OnShown();
    std::string names;
    int cut = taviCountCutControls(pages_[index], &names);
    uiEventLog("export-prefs page=%d cut=%d%s", index, cut, names.c_str());
  });
  static const char* const kTopics[4] = {"General", "Text", "Image", "HTML"};
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { ShowHelpTopic(kTopics[lastPage_]); }, wxID_HELP);
  taviLogFocusChanges(this, "Export Format", &focusTimer_);
  CentreOnParent();
}

// Runs however the dialog was closed, so the last page is remembered after Cancel too.
CCorvanPrefsSheet::~CCorvanPrefsSheet() { profileWriteInt(kSheetSection, "LastPane", lastPage_); }

// Returns false on Cancel with the record unchanged, since the controls have not been stored until
// then.
bool CCorvanPrefsSheet::Run() {
  logDialogFit(this);
  uiEventLog("export-prefs page=%d", lastPage_);
  if (ShowModal() != wxID_OK) return false;
  // A page that was not opened is skipped and its settings stay exactly as they were. That matters
  // because storing rewrites values to what the controls can show, such as an unusual encoding to
  // -1.
  for (CCorvanPrefsPage* page : pages_)
    if (page->displayed) page->OnOK();
  return true;
}
