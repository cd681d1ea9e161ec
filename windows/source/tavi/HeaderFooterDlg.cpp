// The header and footer dialog (see HeaderFooterDlg.h). Settings are read from the profile when
// the dialog opens and written on OK (hundredths keys: the value x 100, truncated); the boxes'
// texts are kept under their control numbers.
#include "windows/source/tavi/HeaderFooterDlg.h"

#include <cstring>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "global/kvoError.h"
#include "ipd/ipcolor.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ActiveDocument.h"
#include "windows/source/tavi/BatesOptions.h"
#include "windows/source/tavi/CorvanTaviDoc.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/CorvanPreferences.h"
#include "windows/source/tavi/HeaderFontColour.h"
#include "windows/source/tavi/HeaderMargin.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/PageDateFormat.h"
#include "windows/source/tavi/PageNumDateFormat.h"
#include "windows/source/tavi/PageRangeFile.h"
#include "windows/source/tavi/XHyperLink.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

// Collects the texts, fonts, margins and numbering of six boxes and stamps them on a list of
// files. OnInitDialog loads the settings into members and boxes, and the option dialogs change the
// members. On OK, WriteProfile saves them, StoreBox turns each box into its record in records_,
// and the records with text are copied and handed to the engine in one call. The boxes, kBoxIds,
// kPositions and records_ share one index: 0 to 2 for the header, 3 to 5 for the footer.
// SetTargets has to come before OK, as the files and the output folder are read there.
constexpr const char* kSection = "HeaderFooterDlg";
// Controls of dialog 4729.
constexpr int kBoxIds[6] = {4675, 4676, 4677, 4678, 4679, 4680};
constexpr uint8_t kPositions[6] = {IP_HF_HEADER_LEFT, IP_HF_HEADER_CENTRE, IP_HF_HEADER_RIGHT,
                                   IP_HF_FOOTER_LEFT, IP_HF_FOOTER_CENTRE, IP_HF_FOOTER_RIGHT};
constexpr int kBates = 4681, kPageNumber = 4683, kDate = 4684, kOptions = 1071, kRangeLink = 4653, kFontLink = 1558,
              kMarginsLink = 4682, kHelp = 1492;
// Indexed by the kind number used throughout the dialog: 1, 2 or 3. Entry 0 is null, so kind 0 can
// mean that there is no placeholder; it must not be converted to text.
const char* const kPlaceholders[4] = {nullptr, "[BATES]", "[PAGENUM]", "[DATE]"};

struct DateFormat {
  const char* shown;
  const char* pattern;
};
// The position in this table is what the profile keeps as initDateIndex, so moving an entry would
// change the meaning of stored choices. Entry 0 is also the answer for an index out of range.
constexpr DateFormat kDateFormats[kHeaderDateFormats] = {
    {"mm/dd", "%m/%d"},       {"mm/dd/yy", "%m/%d/%y"}, {"mm/dd/yyyy", "%m/%d/%Y"}, {"dd/mm/yy", "%d/%m/%y"},
    {"dd/mm/yyyy", "%d/%m/%Y"}, {"mm/yy", "%m/%y"},       {"mm/yyyy", "%m/%Y"},       {"mm.dd.yy", "%m.%d.%y"},
    {"mm.dd.yyyy", "%m.%d.%Y"}, {"mm.yy", "%m.%y"},       {"mm.yyyy", "%m.%Y"},       {"dd.mm.yy", "%d.%m.%y"},
    {"dd.mm.yyyy", "%d.%m.%Y"}, {"yy-mm-dd", "%y-%m-%d"}, {"yyyy-mm-dd", "%Y-%m-%d"}};

// The default is in hundredths too: 1200 stands for 12.0.
float hundredths(const char* key, int def) { return static_cast<float>(profileGetInt(kSection, key, def)) / 100.0f; }
void writeHundredths(const char* key, float value) {
  // The product is truncated, so 12.5 is kept as 1250 and 0.129 as 12. A failed write only clears
  // the error: the setting is lost, but the stamping goes on.
  if (profileWriteInt(kSection, key, static_cast<int>(value * 100.0f)) != 0) kvoClearError();
}
void writeInt(const char* key, int value) {
  if (profileWriteInt(kSection, key, value) != 0) kvoClearError();
}
void writeString(const char* key, const std::string& value) {
  if (profileWriteString(kSection, key, value.c_str()) != 0) kvoClearError();
}

// A stored colour (space, channels, components 0..1) as RGB: one channel is grey, four CMYK.
void readColour(const char* which, float rgb[3]) {
  std::string base = std::string("init") + which;
  int channels = profileGetInt(kSection, (base + "Channels").c_str(), 3);
  float c[4];
  for (int i = 0; i < 4; i++) c[i] = hundredths((base + "C" + std::to_string(i + 1)).c_str(), 0);
  if (channels == 1) {
    rgb[0] = rgb[1] = rgb[2] = c[0];
  } else if (channels == 4) {
    // Each ink darkens its channel and black darkens all three: a first component of 0.2 with a
    // fourth of 0.5 gives a red of 0.8 x 0.5 = 0.4.
    for (int i = 0; i < 3; i++) rgb[i] = (1 - c[i]) * (1 - c[3]);
  } else {
    for (int i = 0; i < 3; i++) rgb[i] = c[i];
  }
  for (int i = 0; i < 3; i++) rgb[i] = rgb[i] < 0 ? 0 : rgb[i] > 1 ? 1 : rgb[i];
}
// Stores the form the dialog works in, three channels with a fourth component of 0. The next
// readColour then takes its last branch, whatever kind of colour stood there before.
void writeColour(const char* which, const float rgb[3]) {
  std::string base = std::string("init") + which;
  writeInt((base + "Space").c_str(), 2);
  writeInt((base + "Channels").c_str(), 3);
  for (int i = 0; i < 4; i++) writeHundredths((base + "C" + std::to_string(i + 1)).c_str(), i < 3 ? rgb[i] : 0);
}

// Cuts the text to units - 1 and always ends it with 0. units must be at least 1, because the
// subtraction is unsigned and would wrap at 0.
void copyUnits(char16_t* out, size_t units, const std::u16string& text) {
  size_t n = text.size() < units - 1 ? text.size() : units - 1;
  for (size_t i = 0; i < n; i++) out[i] = text[i];
  out[n] = 0;
}

// An engine device colour as RGB 0..1 (the form the stamping takes).
void rgbOf(const IPColour& c, float rgb[3]) {
  if (c.kind == IP_COLOUR_GRAY) {
    rgb[0] = rgb[1] = rgb[2] = c.c[0];
  } else if (c.kind == IP_COLOUR_CMYK) {
    for (int i = 0; i < 3; i++) rgb[i] = (1 - c.c[i]) * (1 - c.c[3]);
  } else {
    for (int i = 0; i < 3; i++) rgb[i] = c.c[i];
  }
}

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

}  // namespace

// Walks the semicolon-separated list of string 935 and returns item n, counted from 0: for "a;b"
// and 1 it steps over "a" and returns "b". An index that is negative or past the end gives "%d".
std::string PageNumberFormatText(int n) {
  std::string all = getCorvanString(935);
  int index = 0;
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    if (end == start) break;
    if (index == n) return all.substr(start, end - start);
    index++;
    start = end + 1;
  }
  return "%d";
}

const char* headerDateFormatShown(int n) { return kDateFormats[n >= 0 && n < kHeaderDateFormats ? n : 0].shown; }
const char* headerDateFormatPattern(int n) { return kDateFormats[n >= 0 && n < kHeaderDateFormats ? n : 0].pattern; }

HeaderFooterDlg::HeaderFooterDlg(wxWindow* parent) : CBCGPDialogStyled(4729, parent, "Add Header and Footer") {
  auto* top = new wxBoxSizer(wxVERTICAL);
  const char* groups[2] = {"Header", "Footer"};
  for (int g = 0; g < 2; g++) {
    auto* group = new wxStaticBoxSizer(wxVERTICAL, this, groups[g]);
    auto* grid = new wxFlexGridSizer(3, 4, 8);
    for (int c = 0; c < 3; c++) grid->AddGrowableCol(c, 1);
    const long aligns[3] = {wxTE_LEFT, wxTE_CENTRE, wxTE_RIGHT};
    for (int c = 0; c < 3; c++) {
      int box = g * 3 + c;
      boxes_[box] = new wxTextCtrl(group->GetStaticBox(), kBoxIds[box], "", wxDefaultPosition,
                                   wxSize(FromDIP(170), -1), wxTE_MULTILINE | aligns[c]);
      // Two lines of text at any text size.
      boxes_[box]->SetMinSize(wxSize(FromDIP(170), GetCharHeight() * 2 + 14));
      grid->Add(boxes_[box], 1, wxEXPAND);
    }
    const char* names[3] = {"Left", "Center", "Right"};
    for (int c = 0; c < 3; c++)
      grid->Add(new wxStaticText(group->GetStaticBox(), wxID_ANY, names[c]), 0, wxALIGN_CENTER_HORIZONTAL);
    group->Add(grid, 1, wxEXPAND | wxALL, 6);
    top->Add(group, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  }
  top->Add(new wxStaticText(this, wxID_ANY, "Insert into active text box (header or footer):"), 0, wxLEFT | wxRIGHT | wxTOP, 10);
  auto* inserts = new wxBoxSizer(wxHORIZONTAL);
  inserts->Add(new wxButton(this, kBates, "&Bates Number"), 0, wxRIGHT, 6);
  inserts->Add(new wxButton(this, kPageNumber, "&Page Number"), 0, wxRIGHT, 6);
  inserts->Add(new wxButton(this, kDate, "&Date"), 0, wxRIGHT, 6);
  options_ = new wxButton(this, kOptions, "&Options...");
  inserts->Add(options_, 0);
  top->Add(inserts, 0, wxLEFT | wxRIGHT | wxTOP, 10);

  auto* links = new wxFlexGridSizer(2, 4, 8);
  links->AddGrowableCol(1, 1);
  rangeLink_ = new CXHyperLink(this, kRangeLink, "Page Range...");
  fontLink_ = new CXHyperLink(this, kFontLink, "Font and Color...");
  marginsLink_ = new CXHyperLink(this, kMarginsLink, "Margins...");
  links->Add(new wxStaticText(this, wxID_ANY, "Page Range:"), 0, wxALIGN_CENTER_VERTICAL);
  links->Add(rangeLink_, 0, wxALIGN_CENTER_VERTICAL);
  links->Add(new wxStaticText(this, wxID_ANY, "Font and Colour:"), 0, wxALIGN_CENTER_VERTICAL);
  links->Add(fontLink_, 0, wxALIGN_CENTER_VERTICAL);
  links->Add(new wxStaticText(this, wxID_ANY, "Page Margin:"), 0, wxALIGN_CENTER_VERTICAL);
  links->Add(marginsLink_, 0, wxALIGN_CENTER_VERTICAL);
  top->Add(links, 0, wxEXPAND | wxALL, 10);

  wxButton* ok = nullptr;
  wxSizer* buttons = taviButtonRow(this, "OK", "Cancel", "&Help", &ok);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);

  // Runs before SetSizerAndFit, so that the links are measured with their real captions, and
  // before the handlers below are bound, so its SetFocus cannot rely on them.
  OnInitDialog();
  SetSizerAndFit(top);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { InsertPlaceholder(1); }, kBates);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { InsertPlaceholder(2); }, kPageNumber);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { InsertPlaceholder(3); }, kDate);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOptions(); }, kOptions);
  Bind(wxEVT_BUTTON, [](wxCommandEvent&) { uiEventLog("help topic=Formatting"); }, wxID_HELP);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancel(); });
  Bind(wxEVT_XHYPERLINK_CLICKED, [this](wxCommandEvent& e) { OnLinkClicked(e.GetInt()); });
  for (int box = 0; box < 6; box++) {
    // A click on an insert button takes the focus away from the box, so the last box that had it
    // is remembered here. Skip lets the control do its own focus handling as well.
    boxes_[box]->Bind(wxEVT_SET_FOCUS, [this, box](wxFocusEvent& e) {
      activeBox_ = box;
      UpdateOptions();
      e.Skip();
    });
    // The caret's placeholder decides whether Options... applies.
    boxes_[box]->Bind(wxEVT_KEY_UP, [this](wxKeyEvent& e) {
      UpdateOptions();
      e.Skip();
    });
    // The control handles the click after this handler, so the caret is looked at later, through
    // CallAfter, when it has reached its new place.
    boxes_[box]->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
      e.Skip();
      CallAfter([this] { UpdateOptions(); });
    });
  }
  LogWhenShown("HeaderFooter");
}

// records_ owns the texts that StoreBox allocates; this is where the last ones are released.
HeaderFooterDlg::~HeaderFooterDlg() {
  for (HFDefinition& r : records_) ipHFDefinitionFree(&r);
}

void HeaderFooterDlg::SetTargets(CCorvanTaviView* view, const std::vector<std::string>& paths, const std::string& outFolder) {
  view_ = view;
  paths_ = paths;
  outFolder_ = outFolder;
}

// Prefix and suffix are cut to the record's arrays; dividing by the element size turns the byte
// size into units.
void HeaderFooterDlg::CopyBates(HFDefinition* record) const {
  record->batesDigits = digits_;
  record->batesStart = startNumber_;
  copyUnits(record->batesPrefix, sizeof record->batesPrefix / sizeof record->batesPrefix[0], utf8ToU16(prefix_));
  copyUnits(record->batesSuffix, sizeof record->batesSuffix / sizeof record->batesSuffix[0], utf8ToU16(suffix_));
}

// Loads each setting with its default, so an empty profile gives 10 point margins, Arial 12, a
// fill without outline and the whole document. The Bates members must be read before the box loop,
// because CopyBates takes its values from them.
void HeaderFooterDlg::OnInitDialog() {
  for (CXHyperLink* link : {marginsLink_, fontLink_, rangeLink_}) {
    link->SetNotifyParent(true);
    link->EnableURL(false);
    link->SetUnderline(1);
    link->SetAutoSize(true);
  }
  // The order in margins_ is top, left, bottom, right; HeaderMargin is given the values, and
  // returns them, in the same order.
  margins_[0] = hundredths("initMarginTop", 1000);
  margins_[1] = hundredths("initMarginLeft", 1000);
  margins_[2] = hundredths("initMarginBottom", 1000);
  margins_[3] = hundredths("initMarginRight", 1000);
  ShowMargins();
  fontName_ = profileGetString(kSection, "initFontName", "Arial");
  fontSize_ = hundredths("initFontSize", 1200);
  hasFill_ = profileGetInt(kSection, "initHasFill", 1);
  readColour("Fill", fill_);
  hasStroke_ = profileGetInt(kSection, "initHasStroke", 0);
  readColour("Stroke", stroke_);
  ShowFont();
  rangeFlag_ = profileGetInt(kSection, "initPageRange", 0);
  fromPage_ = profileGetInt(kSection, "initFromPage", 1);
  toPage_ = profileGetInt(kSection, "initToPage", 1);
  evenOdd_ = profileGetInt(kSection, "initEvenOdd", 0);
  ShowPageRange();
  startPage_ = profileGetInt(kSection, "initStartPage", 1);
  pageIndex_ = profileGetInt(kSection, "initPageIndex", 0);
  dateIndex_ = profileGetInt(kSection, "initDateIndex", 0);
  prefix_ = profileGetString(kSection, "initPrefix", "");
  suffix_ = profileGetString(kSection, "initSuffix", "");
  digits_ = profileGetInt(kSection, "initNumDigits", 6);
  startNumber_ = profileGetInt(kSection, "initStartNumber", 1);
  for (int box = 0; box < 6; box++) {
    std::string stored = profileGetString(kSection, std::to_string(kBoxIds[box]).c_str(), "");
    boxes_[box]->SetValue(wxString::FromUTF8(stored.c_str()));
    if (stored.find("[BATES]") != std::string::npos) CopyBates(&records_[box]);
    records_[box].position = kPositions[box];
  }
  boxes_[0]->SetFocus();
  // Set by hand because the focus handlers are not bound yet.
  activeBox_ = 0;
  UpdateOptions();
}

void HeaderFooterDlg::ShowMargins() {
  int unit = prefsGetUnitIndex(getCorvanPreferences(), 0);
  if (unit < 0 || unit > 4) unit = 0;
  const UnitRow& row = kUnits[unit];
  const char* names[4] = {"top", "bottom", "left", "right"};
  // The caption names the sides as top, bottom, left, right, which is why entries 2 and 1 of
  // margins_ change places here. At 72 points to the unit a margin of 10 shows as 0.14.
  const float values[4] = {margins_[0], margins_[2], margins_[1], margins_[3]};
  wxString shown;
  for (int i = 0; i < 4; i++)
    shown += wxString::Format("%s%s = %.2f %s", i ? ", " : "", names[i], values[i] / row.pointsPerUnit, row.abbreviation);
  marginsLink_->SetWindowText(shown);
}

void HeaderFooterDlg::ShowFont() {
  fontLink_->SetWindowText(wxString::FromUTF8(fontName_.c_str()) + wxString::Format(", %.1f pts", fontSize_));
}

void HeaderFooterDlg::ShowPageRange() {
  wxString shown = rangeFlag_ ? text(636) + wxString::Format("%d - %d", fromPage_, toPage_) : text(634);
  if (evenOdd_ == 1) shown += ", " + text(503);
  else if (evenOdd_ == 2) shown += ", " + text(504);
  rangeLink_->SetWindowText(shown);
}

// Returns the kind of placeholder the caret or selection points at, or 0. A caret is tested
// against the first occurrence of each placeholder; a selection must contain one whole placeholder
// and no second kind, so that Options... has exactly one subject.
int HeaderFooterDlg::PlaceholderAtCaret() const {
  wxTextCtrl* box = boxes_[activeBox_];
  std::u16string value = utf8ToU16(std::string(box->GetValue().utf8_str()));
  long from = 0, to = 0;
  box->GetSelection(&from, &to);
  if (from == to) {
    for (int kind = 1; kind <= 3; kind++) {
      std::u16string p = utf8ToU16(kPlaceholders[kind]);
      size_t at = value.find(p);
      // The place just behind the closing bracket does not count: "[DATE]" at 0 covers carets 0 to
      // 5, not 6.
      if (at != std::u16string::npos && from >= static_cast<long>(at) && from <= static_cast<long>(at + p.size() - 1))
        return kind;
    }
    return 0;
  }
  std::u16string selected = value.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  int found = 0;
  for (int kind = 1; kind <= 3; kind++)
    if (selected.find(utf8ToU16(kPlaceholders[kind])) != std::u16string::npos) {
      if (found) return 0;
      found = kind;
    }
  return found;
}

void HeaderFooterDlg::UpdateOptions() { options_->Enable(PlaceholderAtCaret() != 0); }

// A placeholder is not inserted twice into a box: if the text already has it, the existing one is
// only selected. Otherwise it goes in at the caret or replaces the selection, and ends up
// selected, which makes UpdateOptions enable Options... for it.
void HeaderFooterDlg::InsertPlaceholder(int kind) {
  wxTextCtrl* box = boxes_[activeBox_];
  std::u16string value = utf8ToU16(std::string(box->GetValue().utf8_str()));
  std::u16string p = utf8ToU16(kPlaceholders[kind]);
  size_t at = value.find(p);
  if (at == std::u16string::npos) {
    long from = 0, to = 0;
    box->GetSelection(&from, &to);
    if (from == to && from >= static_cast<long>(value.size())) {
      at = value.size();
      box->AppendText(wxString::FromUTF8(kPlaceholders[kind]));
    } else {
      at = static_cast<size_t>(from);
      box->Replace(from, to, wxString::FromUTF8(kPlaceholders[kind]));
    }
  }
  box->SetFocus();
  box->SetSelection(static_cast<long>(at), static_cast<long>(at + p.size()));
  box->ShowPosition(static_cast<long>(at));
  UpdateOptions();
}

void HeaderFooterDlg::OnOptions() {
  switch (PlaceholderAtCaret()) {
    case 1: {
      CBatesOptions options(prefix_, suffix_, digits_, startNumber_, this);
      if (options.ShowModal() != wxID_OK) return;
      startNumber_ = options.startNumber;
      digits_ = options.digits == 0 ? 1 : options.digits;
      prefix_ = options.prefix.substr(0, 100);
      suffix_ = options.suffix.substr(0, 100);
      // All the records are refreshed, whether or not their box has the placeholder; a box that
      // gains it later is served by StoreBox.
      for (HFDefinition& r : records_) CopyBates(&r);
      break;
    }
    case 2: {
      CPageNumDateFormat options(dateIndex_, pageIndex_, startPage_, this);
      if (options.ShowModal() != wxID_OK) return;
      dateIndex_ = options.dateIndex;
      pageIndex_ = options.formatIndex;
      startPage_ = options.startNumber;
      break;
    }
    case 3: {
      CPageDateFormat options(dateIndex_, this);
      if (options.ShowModal() != wxID_OK) return;
      dateIndex_ = options.dateIndex;
      break;
    }
    default: break;
  }
}

// Each link opens its dialog with the current members and takes the results back only after
// wxID_OK, then rewrites its caption. Nothing reaches the profile until the main dialog's own OK.
void HeaderFooterDlg::OnLinkClicked(int id) {
  if (id == kFontLink) {
    IPColour fill{}, stroke{};
    ipColourSetRGB(&fill, fill_[0], fill_[1], fill_[2]);
    ipColourSetRGB(&stroke, stroke_[0], stroke_[1], stroke_[2]);
    HeaderFontColour options(fontName_, hasFill_, fill, hasStroke_, stroke, this, 4731, fontSize_);
    if (options.ShowModal() != wxID_OK) return;
    fontName_ = options.fontName;
    fontSize_ = options.fontSize;
    // Each colour back into the engine's form; it stays on only when its box was ticked and
    // it is a colour.
    int noFill = 0, noStroke = 0;
    bool fillRead = options.fillColour.ToIPColour(&fill, &noFill);
    bool strokeRead = options.strokeColour.ToIPColour(&stroke, &noStroke);
    hasFill_ = options.fillCheck && fillRead && !noFill;
    hasStroke_ = options.strokeCheck && strokeRead && !noStroke;
    // A colour that cannot be used leaves the stored RGB alone, so switching the fill on again
    // later starts from the last real colour.
    if (fillRead && !noFill) rgbOf(fill, fill_);
    if (strokeRead && !noStroke) rgbOf(stroke, stroke_);
    ShowFont();
  } else if (id == kRangeLink) {
    CPageRangeFile options(rangeFlag_, fromPage_, toPage_, evenOdd_, this);
    if (options.ShowModal() != wxID_OK) return;
    rangeFlag_ = options.rangeFlag;
    fromPage_ = options.fromPage;
    toPage_ = options.toPage;
    evenOdd_ = options.evenOdd;
    ShowPageRange();
  } else if (id == kMarginsLink) {
    HeaderMargin options(margins_[0], margins_[1], margins_[2], margins_[3], this);
    if (options.ShowModal() != wxID_OK) return;
    for (int i = 0; i < 4; i++) margins_[i] = options.margins[i];
    ShowMargins();
  }
}

// The keys and the hundredths form must match what OnInitDialog reads. The box texts are not
// written here but in StoreBox.
void HeaderFooterDlg::WriteProfile() {
  writeHundredths("initMarginTop", margins_[0]);
  writeHundredths("initMarginLeft", margins_[1]);
  writeHundredths("initMarginBottom", margins_[2]);
  writeHundredths("initMarginRight", margins_[3]);
  writeString("initFontName", fontName_);
  writeHundredths("initFontSize", fontSize_);
  writeInt("initHasFill", hasFill_);
  writeColour("Fill", fill_);
  writeInt("initHasStroke", hasStroke_);
  writeColour("Stroke", stroke_);
  writeInt("initPageRange", rangeFlag_);
  writeInt("initFromPage", fromPage_);
  writeInt("initToPage", toPage_);
  writeInt("initEvenOdd", evenOdd_);
  writeInt("initStartPage", startPage_);
  writeInt("initPageIndex", pageIndex_);
  writeInt("initDateIndex", dateIndex_);
  writeString("initPrefix", prefix_);
  writeString("initSuffix", suffix_);
  writeInt("initNumDigits", digits_);
  writeInt("initStartNumber", startNumber_);
}

// Saves one box's text under its control number and rebuilds its record from the current settings.
// The old text is freed and its pointer cleared first, so an empty box or a failed allocation
// leaves a null text, which OnOK takes as nothing to stamp.
void HeaderFooterDlg::StoreBox(int box) {
  std::string value(boxes_[box]->GetValue().utf8_str());
  writeString(std::to_string(kBoxIds[box]).c_str(), value);
  HFDefinition& r = records_[box];
  free(r.text);
  r.text = nullptr;
  // A box given "[BATES]" since the dialog opened numbers with the dialog's Bates settings too
  // (without them it would count from 0, unpadded, whatever the dialog shows).
  if (value.find("[BATES]") != std::string::npos) CopyBates(&r);
  if (!value.empty()) {
    std::u16string wide = utf8ToU16(value);
    r.text = static_cast<char16_t*>(malloc((wide.size() + 1) * sizeof(char16_t)));
    if (r.text) copyUnits(r.text, wide.size() + 1, wide);
  }
  r.marginTop = margins_[0];
  r.marginLeft = margins_[1];
  r.marginBottom = margins_[2];
  r.marginRight = margins_[3];
  r.fontSize = fontSize_;
  snprintf(r.fontName, sizeof r.fontName, "%s", fontName_.empty() ? "Arial" : fontName_.c_str());
  // The record states the fill the other way round, as noFill, while the outline flag keeps its
  // sense.
  r.noFill = hasFill_ ? 0 : 1;
  for (int i = 0; i < 3; i++) r.fill[i] = fill_[i];
  r.hasStroke = hasStroke_;
  for (int i = 0; i < 3; i++) r.stroke[i] = stroke_[i];
  // The record's startNumber takes startPage_, while the member startNumber_ is the Bates start
  // and goes into batesStart.
  r.startNumber = startPage_;
  copyUnits(r.numberFormat, sizeof r.numberFormat / sizeof r.numberFormat[0], utf8ToU16(PageNumberFormatText(pageIndex_)));
  snprintf(r.dateFormat, sizeof r.dateFormat, "%s", headerDateFormatPattern(dateIndex_));
}

void HeaderFooterDlg::OnOK() {
  WriteProfile();
  std::vector<HFDefinition> gathered;
  for (int box = 0; box < 6; box++) {
    StoreBox(box);
    // These are shallow copies whose text pointers are shared with records_, so the records must
    // not be stored again or freed until the engine is done.
    if (records_[box].text) gathered.push_back(records_[box]);
  }
  // With no text in any box the dialog still closes with wxID_OK, so the caller has to look at
  // resultCode: 31, the value a cancel also gives, means that nothing was applied.
  if (gathered.empty()) {
    resultCode = 31;
    EndModal(wxID_OK);
    return;
  }
  EndModal(wxID_OK);
  HFDefinition& first = gathered.front();
  // The range is put into the first record only. The pages the user counts from 1 become indexes
  // from 0: pages 3 to 5 give 2 and 4, and without a range the largest 32-bit integer stands for
  // the end of the document.
  first.firstPage = rangeFlag_ ? fromPage_ - 1 : 0;
  first.lastPage = rangeFlag_ ? toPage_ - 1 : 2147483647;
  first.parity = evenOdd_ == 1 || evenOdd_ == 2 ? evenOdd_ : 0;
  std::vector<const char*> list;
  for (const std::string& p : paths_) list.push_back(p.c_str());
  uiEventLog("header-footer apply boxes=%zu files=%zu out=%s", gathered.size(), list.size(), outFolder_.c_str());
  resultCode = applyHeaderFooterToFiles(gathered.data(), static_cast<int32_t>(gathered.size()), list.data(),
                                        static_cast<int32_t>(list.size()), outFolder_.c_str());
  // The engine made its work buffers in the gathered copies; the texts stay with the records.
  for (HFDefinition& g : gathered) {
    g.text = nullptr;
    ipHFDefinitionFree(&g);
  }
  uiEventLog("header-footer done rc=%d", resultCode);
}

// The window's close button ends here too. The settings changed since opening are dropped, as
// WriteProfile is not called; only the window's place is saved.
void HeaderFooterDlg::OnCancel() {
  wxRect r = GetScreenRect();
  saveWindowPosition("HeaderFooterDlg", r.x, r.y, r.width, r.height, false);
  resultCode = 31;
  EndModal(wxID_CANCEL);
}

void HeaderFooterDlg::OnFirstShown() {
  // Screen places of the six boxes, OK and the page range, font and margins links, for the tests.
  std::string at;
  auto add = [&at](wxWindow* w) {
    wxRect r = w->GetScreenRect();
    // Each place is the centre of its control as x,y, joined by semicolons: a box at 100,200 that
    // is 170 wide and 40 high adds 185,220.
    at += (at.empty() ? "" : ";") + std::to_string(r.x + r.width / 2) + "," + std::to_string(r.y + r.height / 2);
  };
  for (wxTextCtrl* box : boxes_) add(box);
  add(FindWindow(wxID_OK));
  for (wxWindow* link : std::initializer_list<wxWindow*>{rangeLink_, fontLink_, marginsLink_}) add(link);
  uiEventLog("header-footer shown at=%s", at.c_str());
}
