// The colour picker, its sliders and the swatch rows (see ColourPicker.h).
#include "windows/source/tavi/ColourPicker.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcbuffer.h>
#include <wx/msgdlg.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/renderer.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "global/kvoError.h"
#include "global/utils.h"
#include "ipd/ipcolor.h"
#include "ipd/ipcolourarray.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/ColourButtons.h"
#include "windows/source/tavi/ListCtrls.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/TaviSelectObj.h"
#include "ipd/ipgstate.h"
#include "windows/source/tavi/NumSpinCtrl.h"
#include "windows/source/utils/profile.h"
#include "windows/source/utils/strTable.h"

namespace {

wxString text(int id) { return wxString::FromUTF8(getCorvanString(id).c_str()); }

constexpr int kSwatchTab = 4;
const char kProfileSection[] = "ColourPickerDialog";
const char kSwatchesOpen[] = "Swatches Open";

// The rows each model tab shows: label, unit, slider maximum.
struct RowSpec {
  const char* label;
  const char* unit;
  int maximum;
};
struct TabSpec {
  const char* name;
  int rows;
  RowSpec row[4];
};
const TabSpec kTabs[4] = {
    {"Greyscale", 1, {{nullptr, "%", 100}}},
    {"HSB", 3, {{"H", "\xC2\xB0", 360}, {"S", "%", 100}, {"B", "%", 100}}},
    {"RGB", 3, {{"R", "", 255}, {"G", "", 255}, {"B", "", 255}}},
    {"CMYK", 4, {{"C", "%", 100}, {"M", "%", 100}, {"Y", "%", 100}, {"K", "%", 100}}},
};


// "%.1f" with ".0" removed.
wxString componentText(float value) {
  wxString t = wxString::Format("%.1f", value);
  t.Replace(".0", "");
  return t;
}

int roundHalfUp(double v) { return static_cast<int>(std::floor(v + 0.5)); }

// "L=value " items of a swatch description.
void addItem(std::string* out, const char* label, float value) {
  char buffer[48];
  snprintf(buffer, sizeof buffer, "%s=%d ", label, static_cast<int>(std::lround(value)));
  *out += buffer;
}

}  // namespace

// ---- sliders ----

CNiceSliderCtrl::CNiceSliderCtrl(wxWindow* parent, wxWindowID id)
    : wxControl(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxWANTS_CHARS) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  wxControl::Bind(wxEVT_PAINT, &CNiceSliderCtrl::OnPaint, this);
  wxControl::Bind(wxEVT_LEFT_DOWN, &CNiceSliderCtrl::OnMouse, this);
  wxControl::Bind(wxEVT_LEFT_UP, &CNiceSliderCtrl::OnMouse, this);
  wxControl::Bind(wxEVT_MOTION, &CNiceSliderCtrl::OnMouse, this);
  wxControl::Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { dragging_ = false; });
  wxControl::Bind(wxEVT_KEY_DOWN, &CNiceSliderCtrl::OnKey, this);
  wxControl::Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) { Refresh(); e.Skip(); });
  wxControl::Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) { Refresh(); e.Skip(); });
}

wxSize CNiceSliderCtrl::DoGetBestSize() const { return FromDIP(wxSize(160, 24)); }

void CNiceSliderCtrl::SetRange(int minimum, int maximum) {
  min_ = minimum;
  max_ = maximum > minimum ? maximum : minimum;
  pos_ = std::min(std::max(pos_, min_), max_);
  Refresh();
}

void CNiceSliderCtrl::SetValue(int value) {
  value = std::min(std::max(value, min_), max_);
  if (value == pos_) return;
  pos_ = value;
  Refresh();
}

int CNiceSliderCtrl::PositionAt(int x) const {
  int start = kThumb / 2, length = GetClientSize().x - kThumb;
  if (length <= 0) return min_;
  double f = static_cast<double>(x - start) / length;
  f = std::min(std::max(f, 0.0), 1.0);
  int pos = static_cast<int>(min_ + (max_ - min_ + 1) * f + 0.5 - f);
  return std::min(std::max(pos, min_), max_);
}

void CNiceSliderCtrl::moveTo(int value) {
  value = std::min(std::max(value, min_), max_);
  if (value == pos_) return;
  pos_ = value;
  Refresh();
  wxCommandEvent event(wxEVT_SLIDER, GetId());
  event.SetEventObject(this);
  event.SetInt(pos_);
  ProcessWindowEvent(event);
}

void CNiceSliderCtrl::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  Paint(dc);
  if (HasFocus()) wxRendererNative::Get().DrawFocusRect(this, dc, wxRect(GetClientSize()));
}

void CNiceSliderCtrl::OnMouse(wxMouseEvent& event) {
  if (event.LeftDown()) {
    SetFocus();
    if (!HasCapture()) CaptureMouse();
    dragging_ = true;
    moveTo(PositionAt(event.GetX()));
  } else if (event.Dragging() && dragging_) {
    moveTo(PositionAt(event.GetX()));
  } else if (event.LeftUp() && dragging_) {
    dragging_ = false;
    if (HasCapture()) ReleaseMouse();
    wxCommandEvent done(wxEVT_SCROLL_THUMBRELEASE, GetId());
    done.SetEventObject(this);
    ProcessWindowEvent(done);
  }
}

void CNiceSliderCtrl::OnKey(wxKeyEvent& event) {
  // Keys with Ctrl or Alt belong to the dialog (Ctrl+Page Down turns a notebook's page).
  if (event.ControlDown() || event.AltDown()) {
    event.Skip();
    return;
  }
  switch (event.GetKeyCode()) {
    case WXK_LEFT:
    case WXK_DOWN:
      moveTo(pos_ - 1);
      return;
    case WXK_RIGHT:
    case WXK_UP:
      moveTo(pos_ + 1);
      return;
    case WXK_PAGEUP:
      moveTo(pos_ + std::max(1, (max_ - min_) / 10));
      return;
    case WXK_PAGEDOWN:
      moveTo(pos_ - std::max(1, (max_ - min_) / 10));
      return;
    case WXK_HOME:
      moveTo(min_);
      return;
    case WXK_END:
      moveTo(max_);
      return;
    case WXK_TAB:
      Navigate(event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
      return;
    default:
      event.Skip();
  }
}

void CColourSliderCtrl::Paint(wxDC& dc) {
  wxSize size = GetClientSize();
  auto manager = [](int n) {
    uint32_t c = GetVisualManagerColour(n);
    return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
  };
  dc.SetBackground(wxBrush(manager(15)));
  dc.Clear();
  int left = kThumb / 2, right = size.x - kThumb / 2, top = 2, bottom = size.y - 8;
  int n = right - left;
  // The colour as the gradient sees it: none and mixed as zeros; the HSB hue slider at full
  // saturation and half brightness, a grey's saturation slider at half saturation, both on the
  // remembered hue.
  PickerColour shown = colour_ ? *colour_ : PickerColour(model_, PICKER_KIND_COLOUR, 0);
  if (!shown.HasColour()) shown = PickerColour(model_, PICKER_KIND_COLOUR, 0);
  if (model_ == PICKER_MODEL_HSB && colour_) {
    float h = 0, s = 0, b = 0;
    shown.Get(PICKER_MODEL_HSB, &h, &s, &b);
    if (component_ == 0)
      shown = PickerColour(PICKER_MODEL_HSB, PICKER_KIND_COLOUR, colour_->GetHueMemory(), 100, 50);
    else if (component_ == 1 && s == 0)
      shown = PickerColour(PICKER_MODEL_HSB, PICKER_KIND_COLOUR, colour_->GetHueMemory(), 50, b);
  }
  for (int i = 0; i < n; i++) {
    float r, g, b;
    shown.GetRGBWithComponent(model_, component_, n > 0 ? i * GetMax() / n : 0, &r, &g, &b);
    dc.SetPen(wxPen(wxColour(static_cast<unsigned char>(std::fmin(std::fmax(r, 0.f), 255.f)),
                             static_cast<unsigned char>(std::fmin(std::fmax(g, 0.f), 255.f)),
                             static_cast<unsigned char>(std::fmin(std::fmax(b, 0.f), 255.f)))));
    dc.DrawLine(left + i, top, left + i, bottom);
  }
  // A 3-D frame one pixel outside the gradient.
  dc.SetPen(wxPen(manager(16)));
  dc.DrawLine(left - 1, bottom, left - 1, top - 1);
  dc.DrawLine(left - 1, top - 1, right + 1, top - 1);
  dc.SetPen(wxPen(manager(20)));
  dc.DrawLine(left, bottom, right, bottom);
  dc.DrawLine(right, bottom, right, top - 1);
  // The thumb: a triangle pointing up into the channel.
  int span = GetMax() - GetMin();
  int cx = left + (span > 0 ? (GetValue() - GetMin()) * n / span : 0);
  wxPoint triangle[3] = {{cx, bottom - 4}, {cx - kThumb / 2, size.y - 1}, {cx + kThumb / 2, size.y - 1}};
  dc.SetPen(wxPen(wxColour(64, 0, 0)));
  dc.SetBrush(HasFocus() ? wxBrush(manager(16), wxBRUSHSTYLE_CROSSDIAG_HATCH) : wxBrush(manager(15)));
  dc.DrawPolygon(3, triangle);
}

// ---- swatch rows ----

std::string taviSwatchDescription(const IPColour& colour) {
  std::string out;
  const IPColourValues& c = colour.c;
  uint8_t kind = colour.kind;
  if (kind == IP_COLOUR_ICC) {
    // By its component count: grey, RGB, CMYK, else each component by its index.
    if (colour.count == 1) kind = IP_COLOUR_GRAY;
    else if (colour.count == 3) kind = IP_COLOUR_RGB;
    else if (colour.count == 4) kind = IP_COLOUR_CMYK;
  }
  switch (kind) {
    case IP_COLOUR_BAD:
      return getCorvanString(267);
    case IP_COLOUR_GRAY:
      addItem(&out, "Gray", c[0] * 100);
      break;
    case IP_COLOUR_RGB:
    case IP_COLOUR_CALRGB:
      addItem(&out, "R", c[0] * 255);
      addItem(&out, "G", c[1] * 255);
      addItem(&out, "B", c[2] * 255);
      break;
    case IP_COLOUR_CMYK:
    case IP_COLOUR_CALCMYK:
      addItem(&out, "C", c[0] * 100);
      addItem(&out, "M", c[1] * 100);
      addItem(&out, "Y", c[2] * 100);
      addItem(&out, "K", c[3] * 100);
      break;
    case IP_COLOUR_CALGRAY:
      addItem(&out, "Cal Gray", c[0] * 100);
      break;
    case IP_COLOUR_LAB:
      addItem(&out, "L", c[0] * 100);
      addItem(&out, "A", c[1] * 100);
      addItem(&out, "B", c[2] * 100);
      break;
    case IP_COLOUR_ICC:
      for (int i = 0; i < colour.count && i < IP_COLOUR_MAX_COMPONENTS; i++)
        addItem(&out, ("ICC " + std::to_string(i)).c_str(), c[i] * 100);
      break;
    case IP_COLOUR_SEPARATION: {
      char tint[32];
      snprintf(tint, sizeof tint, "%d", static_cast<int>(std::lround(c[0] * 100)));
      out = std::string("Sep (") + (colour.colourant ? colour.colourant : "") + ") " + tint;
      break;
    }
    case IP_COLOUR_DEVICEN:
      addItem(&out, "Device N", c[0] * 100);
      break;
    case IP_COLOUR_INDEXED:
      addItem(&out, "Indexed", c[0] * 100);
      break;
    case IP_COLOUR_PATTERN:
      addItem(&out, "Pattern", c[0] * 100);
      break;
    case IP_COLOUR_SHADE:
      addItem(&out, "Shade", c[0] * 100);
      break;
    default:
      addItem(&out, getCorvanString(268).c_str(), c[0] * 100);
      break;
  }
  return out;
}

uint32_t taviSwatchRGB(IPPage* page, const IPColour& colour) {
  if (colour.kind == IP_COLOUR_RGB || colour.kind == IP_COLOUR_CALRGB) {
    uint32_t v = 0;
    for (int i = 0; i < 3; i++)
      v = (v << 8) | static_cast<uint32_t>(std::lround(std::fmin(std::fmax(colour.c[i], 0.f), 1.f) * 255));
    return v;
  }
  PickerColour* made = PickerColour::FromIPColour(page, &colour, PICKER_KIND_COLOUR);
  if (!made) return 0;
  float r = 0, g = 0, b = 0;
  made->Get(PICKER_MODEL_RGB, &r, &g, &b);
  delete made;
  auto byte = [](float v) { return static_cast<uint32_t>(std::fmin(std::fmax(v, 0.f), 255.f)); };
  return (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

void FillSwatchList(CExListCtrl* list, IPDoc* doc, bool textOnly) {
  list->DeleteAllItems();
  if (!doc) return;
  int32_t count = 0;
  IPColourEntry* entries;
  {
    wxBusyCursor wait;
    entries = ipDocGetColourCatalogueFull(doc, &count);
  }
  if (!entries) {
    kvoClearError();
    return;
  }
  long row = 0;
  for (int32_t i = 0; i < count; i++) {
    if (!entries[i].colour || (textOnly && !entries[i].text)) continue;
    long item = list->InsertItem(row, wxString());
    list->SetItem(item, 1, wxString::FromUTF8(taviSwatchDescription(*entries[i].colour).c_str()));
    list->SetItemData(item, i);
    uint32_t rgb = taviSwatchRGB(nullptr, *entries[i].colour);
    list->SetItemColour(static_cast<int>(item), 0, ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
    row++;
  }
}

uint32_t taviPickerBGR(const PickerColour& colour) {
  float r = 0, g = 0, b = 0;
  if (colour.HasColour()) colour.Get(PICKER_MODEL_RGB, &r, &g, &b);
  auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::fmin(std::fmax(v, 0.0f), 255.0f))); };
  return byte(r) | (byte(g) << 8) | (byte(b) << 16);
}

int ChooseSwatchRow(CExListCtrl* list, long row, long* markedRow, IPDoc* doc, PickerColour* colour,
                    CFillOrLine* preview) {
  if (*markedRow >= 0) list->SetItemColour(static_cast<int>(*markedRow), 1, 0xFFFFFF);
  list->SetItemColour(static_cast<int>(row), 1, 0x8D8D8D);
  int32_t count = 0;
  IPColourEntry* entries = doc ? ipDocGetColourCatalogueFull(doc, &count) : nullptr;
  long index = static_cast<long>(list->GetItemData(row));
  const IPColour* entry = entries && index >= 0 && index < count ? entries[index].colour : nullptr;
  if (entry && entry->kind) {
    if (PickerColour* made = PickerColour::FromIPColour(nullptr, entry, PICKER_KIND_COLOUR)) {
      *colour = *made;
      delete made;
    }
    preview->SetCurrent(PICKER_KIND_COLOUR, taviPickerBGR(*colour));
  } else {
    colour->Set(PICKER_MODEL_GREY, PICKER_KIND_NONE, 0);
    preview->SetCurrent(PICKER_KIND_NONE, 0);
  }
  list->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  *markedRow = row;
  list->Refresh();
  return entry ? static_cast<int>(index) : -1;
}

// ---- the picker ----

int ReadCurrentColours(CCorvanTaviView* view, PickerColour* fill, PickerColour* stroke, float* width,
                       std::string* fillName, std::string* strokeName, IPColour* engine) {
  if (!view) return 0;
  IPColour colours[2];
  int32_t states[2] = {PICKER_KIND_COLOUR, PICKER_KIND_COLOUR};
  int strokeFlag = 1;
  *width = 1;
  view->GetCurrentColours(&colours[0], &colours[1], &states[0], &states[1], width, &strokeFlag);
  PickerColour* made[2] = {PickerColour::FromIPColour(nullptr, &colours[0], states[0]),
                           PickerColour::FromIPColour(nullptr, &colours[1], states[1])};
  if (made[0] && made[1]) {
    *fill = *made[0];
    *stroke = *made[1];
  }
  delete made[0];
  delete made[1];
  auto name = [](const IPColour& c, int32_t st) {
    return std::string(st == PICKER_KIND_COLOUR && c.kind ? ipColourKindShortName(c.kind) : "None");
  };
  *fillName = name(colours[0], states[0]);
  *strokeName = name(colours[1], states[1]);
  if (engine)
    for (int i = 0; i < 2; i++) {
      if (states[i] == PICKER_KIND_COLOUR && colours[i].kind)
        engine[i] = colours[i];
      else
        std::memset(&engine[i], 0, sizeof engine[i]);
    }
  return 1;
}

CColourPicker::CColourPicker(wxWindow* parent, IPDoc* doc, const PickerColour& stroke, const PickerColour& fill,
                             bool startSwatches, bool editStroke, bool swatchesAllowed, int templateId, bool build)
    : CBCGPDialogStyled(templateId, parent, text(4048)),
      doc_(doc),
      fill_(fill),
      stroke_(stroke),
      savedFill_(fill),
      savedStroke_(stroke),
      current_(editStroke ? &stroke_ : &fill_),
      swatchesAllowed_(swatchesAllowed),
      openOnSwatches_(startSwatches) {
  if (swatchesAllowed_ && profileGetInt(kProfileSection, kSwatchesOpen, 0)) openOnSwatches_ = true;
  if (build) Build();
}

void CColourPicker::SetSpaceNames(const std::string& fill, const std::string& stroke) {
  fillSpace_ = fill;
  strokeSpace_ = stroke;
  if (wxWindow* names = FindWindow(4703)) {
    names->SetLabel(wxString::FromUTF8((strokeSpace_ + " / " + fillSpace_).c_str()));
    Layout();
    Fit();
  }
}

void CColourPicker::Build() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* body = new wxBoxSizer(wxHORIZONTAL);
  tabs_ = new wxNotebook(this, 4685);
  for (int m = 0; m < 4; m++) {
    auto* page = new wxPanel(tabs_);
    auto* grid = new wxFlexGridSizer(4, FromDIP(4), FromDIP(6));
    grid->AddGrowableCol(1);
    for (int i = 0; i < kTabs[m].rows; i++) {
      const RowSpec& spec = kTabs[m].row[i];
      wxString label = spec.label ? wxString::FromUTF8(spec.label) : text(303);
      grid->Add(new wxStaticText(page, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
      Row& row = rows_[m][i];
      row.slider = new CColourSliderCtrl(page, 1430 + 2 * i, m, i);
      row.slider->SetName(label);
      row.slider->SetRange(0, spec.maximum);
      row.slider->Bind(current_);
      grid->Add(row.slider, 1, wxEXPAND | wxALIGN_CENTER_VERTICAL);
      row.edit = new wxTextCtrl(page, wxID_ANY, wxString(), wxDefaultPosition,
                                wxSize(page->GetTextExtent("0000.0").x + FromDIP(16), -1));
      row.edit->SetName(label);
      grid->Add(row.edit, 0, wxALIGN_CENTER_VERTICAL);
      grid->Add(new wxStaticText(page, wxID_ANY, wxString::FromUTF8(spec.unit)), 0, wxALIGN_CENTER_VERTICAL);
      row.slider->wxControl::Bind(wxEVT_SLIDER, [this, m, i](wxCommandEvent&) { onSlider(m, i); });
      row.slider->wxControl::Bind(wxEVT_SCROLL_THUMBRELEASE, [this](wxCommandEvent&) { grabbed_ = -1; });
      row.edit->Bind(wxEVT_TEXT, [this, m, i](wxCommandEvent&) { onEdit(m, i); });
    }
    auto* pad = new wxBoxSizer(wxVERTICAL);
    pad->Add(grid, 1, wxEXPAND | wxALL, FromDIP(8));
    page->SetSizer(pad);
    tabs_->AddPage(page, wxString::FromUTF8(kTabs[m].name));
  }
  if (swatchesAllowed_) {
    auto* page = new wxPanel(tabs_);
    auto* column = new wxBoxSizer(wxVERTICAL);
    list_ = new CExListCtrl(page, 1203, wxLC_REPORT | wxLC_NO_HEADER | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES);
    list_->InsertColumn(0, wxString(), wxLIST_FORMAT_LEFT, FromDIP(25));
    list_->InsertColumn(1, wxString(), wxLIST_FORMAT_LEFT, FromDIP(100));
    list_->SetMinSize(FromDIP(wxSize(220, 120)));
    column->Add(list_, 1, wxEXPAND | wxALL, FromDIP(8));
    textOnlyBox_ = new wxCheckBox(page, 1654, "Restrict to text colours");
    column->Add(textOnlyBox_, 0, wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(8));
    page->SetSizer(column);
    tabs_->AddPage(page, "Swatches");
    list_->Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent& e) { onSwatchChosen(e.GetIndex()); });
    list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) {
      if (markedRow_ >= 0 && AcceptColours()) EndModal(wxID_OK);
    });
    textOnlyBox_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
      textOnly_ = textOnlyBox_->GetValue();
      fillList();
    });
  }
  tabs_->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CColourPicker::onTab, this);
  // Wide enough for every tab's label, so that none scrolls out of sight.
  int tabsWidth = 0;
  for (size_t i = 0; i < tabs_->GetPageCount(); i++)
    tabsWidth += tabs_->GetTextExtent(tabs_->GetPageText(i)).x + FromDIP(48);
  tabs_->SetMinSize(wxSize(tabsWidth, -1));
  body->Add(tabs_, 1, wxEXPAND | wxRIGHT, FromDIP(10));

  // The preview and the three quick colours, each named for the screen reader and its tip.
  auto* side = new wxBoxSizer(wxVERTICAL);
  preview_ = new CFillOrLine(this, 1110, FromDIP(wxSize(56, 56)));
  preview_->SetName("Fill or Stroke");
  preview_->SetToolTip("Fill or Stroke: click the square behind to edit it, the arrow to swap them");
  side->Add(preview_, 0, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM, FromDIP(10));
  struct Quick {
    int id;
    const char* name;
    int kind;
    float grey;
  } quick[] = {{1457, "No Colour", PICKER_KIND_NONE, 0}, {1271, "White", PICKER_KIND_COLOUR, 0},
               {1249, "Black", PICKER_KIND_COLOUR, 100}};
  auto* quickRow = new wxBoxSizer(wxHORIZONTAL);
  for (const Quick& q : quick) {
    auto* button = new CFillOrLine(this, q.id, FromDIP(wxSize(22, 22)));
    button->SetSingle();
    button->SetStroke(q.kind, q.grey == 0 && q.kind == PICKER_KIND_COLOUR ? 0xFFFFFF : 0);
    button->SetName(q.name);
    button->SetToolTip(q.name);
    quickRow->Add(button, 0, wxRIGHT, FromDIP(4));
    int kind = q.kind;
    float grey = q.grey;
    button->Bind(wxEVT_BUTTON, [this, kind, grey](wxCommandEvent&) {
      current_->SetValue(PICKER_MODEL_GREY, kind, grey);
      (current_ == &fill_ ? fillFromSwatch_ : strokeFromSwatch_) = false;
      updateControls();
    });
  }
  side->Add(quickRow, 0, wxALIGN_CENTER_HORIZONTAL);
  body->Add(side, 0, wxALIGN_TOP);
  top->Add(body, 1, wxEXPAND | wxALL, FromDIP(10));
  AddExtraRows(top);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* reset = new wxButton(this, 4687, "&Reset");
  buttons->Add(reset, 0, wxRIGHT, FromDIP(10));
  buttons->AddStretchSpacer();
  wxStdDialogButtonSizer* std = CreateStdDialogButtonSizer(wxOK | wxCANCEL);
  buttons->Add(std, 0);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
  SetSizerAndFit(top);

  preview_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { onPreview(); });
  reset->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    fill_ = savedFill_;
    stroke_ = savedStroke_;
    refresh();
  });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    if (AcceptColours()) EndModal(wxID_OK);
  }, wxID_OK);
  if (!GetParent()) restoreWindowPosition(kProfileSection, this);
  refresh();
  LogWhenShown("ColourPicker");
}

void CColourPicker::OnFirstShown() {
  auto centre = [this](int id) {
    wxWindow* w = FindWindow(id);
    wxPoint p = w ? w->GetScreenRect().GetPosition() + w->GetSize() / 2 : wxPoint(-1, -1);
    return wxString::Format("%d,%d", p.x, p.y);
  };
  // The back square shows outside the front one: the stroke's upper left or the fill's lower right.
  wxRect r = preview_->GetScreenRect();
  wxPoint back = preview_->IsStrokeFront() ? wxPoint(r.GetRight() - r.width / 6, r.GetBottom() - r.height / 6)
                                           : wxPoint(r.x + r.width / 6, r.y + r.height / 6);
  uiEventLog("colour-picker boxes no-colour=%s white=%s black=%s back=%d,%d ok=%s", centre(1457).utf8_str().data(),
             centre(1271).utf8_str().data(), centre(1249).utf8_str().data(), back.x, back.y,
             centre(wxID_OK).utf8_str().data());
  updateControls();  // logs the fields again, now that they have their places
}

void CColourPicker::setCurrentOnPreview() {
  preview_->SetStroke(stroke_.HasColour() ? PICKER_KIND_COLOUR : stroke_.GetKind(), taviPickerBGR(stroke_));
  preview_->SetFill(fill_.HasColour() ? PICKER_KIND_COLOUR : fill_.GetKind(), taviPickerBGR(fill_));
  preview_->SetStrokeFront(current_ == &stroke_);
}

void CColourPicker::refresh() {
  int model = current_->GetModel();
  if (model == PICKER_MODEL_LAB) model = PICKER_MODEL_RGB;
  model_ = model;
  for (int m = 0; m < 4; m++)
    for (int i = 0; i < kTabs[m].rows; i++) rows_[m][i].slider->Bind(current_);
  setCurrentOnPreview();
  updating_ = true;
  if (list_ && openOnSwatches_) {
    tabs_->SetSelection(kSwatchTab);
    fillList();
    openOnSwatches_ = false;
  } else {
    tabs_->SetSelection(model_);
  }
  updating_ = false;
  updateControls();
}

void CColourPicker::fillList() {
  if (!list_) return;
  filling_ = true;
  FillSwatchList(list_, doc_, textOnly_);
  list_->AutoSizeColumns();
  markedRow_ = -1;
  std::string rows;
  for (long i = 0; i < list_->GetItemCount(); i++) rows += "|" + std::string(list_->GetItemText(i, 1).utf8_str());
  uiEventLog("swatches rows=%d%s", list_->GetItemCount(), rows.c_str());
  filling_ = false;
  listFilled_ = true;
}

void CColourPicker::updateControls() {
  float v[4] = {0, 0, 0, 0};
  int kind = current_->Get(model_, &v[0], &v[1], &v[2], &v[3]);
  if (kind != PICKER_KIND_COLOUR) v[0] = v[1] = v[2] = v[3] = 0;
  updating_ = true;
  float shown[4] = {0, 0, 0, 0};
  for (int i = 0; i < kTabs[model_].rows; i++) {
    Row& row = rows_[model_][i];
    row.slider->SetValue(roundHalfUp(v[i]));
    if (kind == PICKER_KIND_COLOUR) {
      wxString t = componentText(v[i]);
      row.edit->ChangeValue(t);
      shown[i] = static_cast<float>(strtod(t.utf8_str(), nullptr));
    } else {
      row.edit->ChangeValue(wxString());
    }
  }
  // The colour takes the values as shown (rounded to a tenth) in its own model only: set again
  // through another model it would go through a lossy conversion, and looking at a tab would
  // change it.
  if (kind == PICKER_KIND_COLOUR && model_ == current_->GetModel())
    current_->SetValue(model_, PICKER_KIND_COLOUR, shown[0], shown[1], shown[2], shown[3]);
  updating_ = false;
  preview_->SetCurrent(current_->HasColour() ? PICKER_KIND_COLOUR : current_->GetKind(), taviPickerBGR(*current_));
  for (int i = 0; i < kTabs[model_].rows; i++) rows_[model_][i].slider->Refresh();
  // The values shown and where their fields are (for the tests).
  std::string shownText, places;
  for (int i = 0; i < kTabs[model_].rows; i++) {
    shownText += (i ? "," : "") + std::string(rows_[model_][i].edit->GetValue().utf8_str());
    wxRect r = rows_[model_][i].edit->GetScreenRect();
    places += wxString::Format("%s%d,%d", i ? ";" : "", r.x + r.width / 2, r.y + r.height / 2).utf8_str();
  }
  uiEventLog("colour-picker values %s %s %s at=%s", kTabs[model_].name, current_ == &stroke_ ? "stroke" : "fill",
             shownText.c_str(), places.c_str());
}

void CColourPicker::setFromSliders() {
  float p[4] = {0, 0, 0, 0};
  for (int i = 0; i < kTabs[model_].rows; i++) {
    p[i] = static_cast<float>(rows_[model_][i].slider->GetValue());
    rows_[model_][i].edit->ChangeValue(wxString::Format("%d", static_cast<int>(p[i])));
  }
  current_->SetValue(model_, PICKER_KIND_COLOUR, p[0], p[1], p[2], p[3]);
  preview_->SetCurrent(PICKER_KIND_COLOUR, taviPickerBGR(*current_));
  (current_ == &fill_ ? fillFromSwatch_ : strokeFromSwatch_) = false;
  for (int i = 0; i < kTabs[model_].rows; i++) rows_[model_][i].slider->Refresh();
}

void CColourPicker::onSlider(int model, int component) {
  if (updating_ || model != model_) return;
  int rows = kTabs[model].rows;
  if (wxGetKeyState(WXK_SHIFT)) {
    if (grabbed_ == component) {
      int p0 = grabStart_[component], p = rows_[model][component].slider->GetValue();
      updating_ = true;
      for (int i = 0; i < rows; i++) {
        if (i == component) continue;
        int next = p0 != 0 ? roundHalfUp(static_cast<double>(grabStart_[i]) * p / p0) : grabStart_[i] + p;
        rows_[model][i].slider->SetValue(next);
      }
      updating_ = false;
    } else {
      grabbed_ = component;
      for (int i = 0; i < rows; i++) grabStart_[i] = rows_[model][i].slider->GetValue();
    }
  } else {
    grabbed_ = -1;
  }
  setFromSliders();
}

void CColourPicker::onEdit(int model, int component) {
  if (updating_ || model != model_) return;
  Row& row = rows_[model][component];
  std::string typed(row.edit->GetValue().utf8_str());
  if (typed.empty() || !kvoIsNumber(typed.c_str())) return;  // still being typed
  double value = strtod(typed.c_str(), nullptr);
  if (value < row.slider->GetMin() || value > row.slider->GetMax()) {
    wxString message = wxString::Format(text(2431), row.slider->GetMin(), row.slider->GetMax());
    wxMessageBox(message, GetTitle(), wxOK | wxICON_WARNING, this);
    updating_ = true;
    row.edit->ChangeValue(wxString::Format("%u", static_cast<unsigned>(row.slider->GetValue())));
    updating_ = false;
    return;
  }
  int before = row.slider->GetValue();
  row.slider->SetValue(roundHalfUp(value));
  if (row.slider->GetValue() != before) {
    float p[4] = {0, 0, 0, 0};
    for (int i = 0; i < kTabs[model].rows; i++) p[i] = static_cast<float>(rows_[model][i].slider->GetValue());
    current_->SetValue(model_, PICKER_KIND_COLOUR, p[0], p[1], p[2], p[3]);
    preview_->SetCurrent(PICKER_KIND_COLOUR, taviPickerBGR(*current_));
    (current_ == &fill_ ? fillFromSwatch_ : strokeFromSwatch_) = false;
    for (int i = 0; i < kTabs[model].rows; i++) rows_[model][i].slider->Refresh();
  }
}

void CColourPicker::TypeComponents(const float values[4]) {
  current_->SetValue(model_, PICKER_KIND_COLOUR, values[0], values[1], values[2], values[3]);
  (current_ == &fill_ ? fillFromSwatch_ : strokeFromSwatch_) = false;
  updateControls();
}

void CColourPicker::onTab(wxBookCtrlEvent& event) {
  event.Skip();
  if (updating_) return;
  int page = event.GetSelection();
  if (page == kSwatchTab) {
    if (!listFilled_) fillList();
    return;  // the component model stays
  }
  if (page >= 0 && page < 4) {
    model_ = page;
    updateControls();
  }
}

void CColourPicker::onPreview() {
  int press = preview_->LastPress();
  if (press == 1) {
    std::swap(fill_, stroke_);
    std::swap(fillFromSwatch_, strokeFromSwatch_);
    std::swap(fillSwatch_, strokeSwatch_);
  }
  current_ = preview_->IsStrokeFront() ? &stroke_ : &fill_;
  for (int m = 0; m < 4; m++)
    for (int i = 0; i < kTabs[m].rows; i++) rows_[m][i].slider->Bind(current_);
  if (tabs_->GetSelection() == kSwatchTab) return;
  int model = current_->GetModel() == PICKER_MODEL_LAB ? PICKER_MODEL_RGB : current_->GetModel();
  if (model != model_) {
    model_ = model;
    updating_ = true;
    tabs_->SetSelection(model_);
    updating_ = false;
  }
  updateControls();
}

const IPColour* CColourPicker::GetSwatchColour(int index) const {
  int32_t count = 0;
  IPColourEntry* entries = doc_ ? ipDocGetColourCatalogueFull(doc_, &count) : nullptr;
  if (!entries || index < 0 || index >= count) return nullptr;
  return entries[index].colour;
}

void CColourPicker::onSwatchChosen(long row) {
  if (filling_ || row < 0) return;
  int index = ChooseSwatchRow(list_, row, &markedRow_, doc_, current_, preview_);
  bool stroke = current_ == &stroke_;
  (stroke ? strokeFromSwatch_ : fillFromSwatch_) = index >= 0 && current_->HasColour();
  (stroke ? strokeSwatch_ : fillSwatch_) = index;
}

bool CColourPicker::AcceptColours() {
  if (fill_.GetKind() == PICKER_KIND_NONE && stroke_.GetKind() == PICKER_KIND_NONE) {
    wxMessageBox(text(2368), GetTitle(), wxOK | wxICON_WARNING, this);
    return false;
  }
  if (swatchesAllowed_)
    profileWriteInt(kProfileSection, kSwatchesOpen, tabs_->GetSelection() == kSwatchTab ? 1 : 0);
  if (!GetParent()) {
    const wxRect r = GetRect();
    saveWindowPosition(kProfileSection, r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
  }
  uiEventLog("colour-picker ok fill=%d:%06x stroke=%d:%06x width=%.2f", fill_.GetKind(), taviPickerBGR(fill_),
             stroke_.GetKind(), taviPickerBGR(stroke_), lineWidth_);
  return true;
}

// ---- with the line width ----

CColourPickerLineWidth::CColourPickerLineWidth(wxWindow* parent, IPDoc* doc, const PickerColour& stroke,
                                               const PickerColour& fill, float lineWidth, bool startSwatches)
    : CColourPicker(parent, doc, stroke, fill, startSwatches, false, true, 4075, false) {
  lineWidth_ = lineWidth;
  Build();
  initialising_ = false;
}

void CColourPickerLineWidth::AddExtraRows(wxSizer* sizer) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(new wxStaticText(this, wxID_ANY, "Line &Width:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  width_ = new wxTextCtrl(this, 1313, wxString(), wxDefaultPosition,
                          wxSize(GetTextExtent("000.0").x + FromDIP(16), -1));
  width_->SetName("Line Width");
  row->Add(width_, 0, wxALIGN_CENTER_VERTICAL);
  spin_ = new CNumSpinCtrl(this, width_, 1445);
  spin_->SetDecimals(1);
  spin_->trim = false;
  spin_->SetRange(0, 100, 1.0);
  spin_->SetPos(lineWidth_ < 0 ? 0 : lineWidth_);
  if (lineWidth_ < 0) width_->ChangeValue(wxString());
  row->Add(spin_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(6));
  row->Add(new wxStaticText(this, wxID_ANY, "points"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(16));
  row->AddStretchSpacer();
  row->Add(new wxStaticText(this, 4703, wxString::FromUTF8((strokeSpace_ + " / " + fillSpace_).c_str())), 0,
           wxALIGN_CENTER_VERTICAL | wxRIGHT, FromDIP(10));
  auto* all = new wxButton(this, 4724, "Change &All...");
  row->Add(all, 0, wxALIGN_CENTER_VERTICAL);
  sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
  width_->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { onWidth(); });
  all->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    changeAll_ = true;
    if (AcceptColours()) EndModal(wxID_OK);
    else changeAll_ = false;
  });
}

void CColourPickerLineWidth::onWidth() {
  if (initialising_) return;
  std::string typed(width_->GetValue().utf8_str());
  if (typed.empty()) return;
  if (!kvoIsNumber(typed.c_str())) {
    wxMessageBox(text(2551), GetTitle(), wxOK | wxICON_WARNING, this);
    width_->ChangeValue(wxString());
    return;
  }
  lineWidth_ = static_cast<float>(strtod(typed.c_str(), nullptr));
}
