// The sticky-note properties dialog (see NoteDialog.h).
#include "windows/source/tavi/NoteDialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <sys/mman.h>
#include <unistd.h>

#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/settings.h>

#include <cmath>
#include <cstring>

#include "global/appshell.h"
#include "global/file.h"
#include "global/kvoGeom.h"
#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ippage.h"
#include "rip/rip.h"
#include "windows/source/tavi/BitmapPickerCombo.h"
#include "windows/source/tavi/CloneBitmap.h"
#include "windows/source/tavi/ColourButton.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/AnnotMaster.h"
#include "windows/source/tavi/CorvanTaviView.h"
#include "windows/source/tavi/FindDialogs.h"
#include "windows/source/tavi/MainFrm.h"
#include "windows/source/utils/profile.h"

namespace {
// Builds and runs the note properties dialog, along with helpers for opacity, text rows and
// buttons that other annotation dialogs can use. The constructor keeps the note's starting colour
// and, for template 4070, calls Build, which creates the controls and then fills the icon list
// through LoadIconCombo. Icon pictures are rendered from PDF into plain_ and recoloured by
// TintIcons into pictures_, which the combo borrows. OnOK compares the controls with startIndex_,
// startColour_ and the note's texts and passes on the differences. For the picture combo, names_,
// plain_ and the entries share one index, so their order and length must agree.
const char* const kIconNames[] = {"Comment", "Help", "Insert", "Key", "NewParagraph", "Note", "Paragraph"};

// Takes three components and clamps them to 0..1 before scaling, so 0.5 gives 127.5, rounded to
// 128, and 1.7 gives 255.
wxColour colourOf(const float* c) {
  auto b = [](float v) { return static_cast<unsigned char>(std::lround(std::fmin(1, std::fmax(0, v)) * 255)); };
  return wxColour(b(c[0]), b(c[1]), b(c[2]));
}

// The icons' placeholder for the note's colour.
constexpr uint32_t kNoteYellow = 0xFFFF00;

// Packs as 0xRRGGBB, the layout of kNoteYellow. wxColour::GetRGB uses 0xBBGGRR, so the two must
// not be mixed: pure red is 0xFF0000 here and 0x0000FF there.
uint32_t pixelOf(const wxColour& c) {
  return (static_cast<uint32_t>(c.Red()) << 16) | (static_cast<uint32_t>(c.Green()) << 8) | c.Blue();
}

// The note icon NAME centred on a 32 x 32 white square; an invalid bitmap when the file is
// missing or cannot be drawn.
wxBitmap notePicture(const char* name) {
  wxImage drawn = noteIconImage(name);
  if (!drawn.IsOk()) return wxNullBitmap;
  // The false argument leaves the pixels uninitialised, so the white fill below has to cover the
  // whole square before the paste.
  wxImage square(CCloneBitmap::kIconSide, CCloneBitmap::kIconSide, false);
  square.SetRGB(wxRect(0, 0, CCloneBitmap::kIconSide, CCloneBitmap::kIconSide), 255, 255, 255);
  // Halves the spare room on both axes: an icon 20 pixels wide on the 32 pixel square starts at x
  // = 6.
  square.Paste(drawn, (CCloneBitmap::kIconSide - drawn.GetWidth()) / 2, (CCloneBitmap::kIconSide - drawn.GetHeight()) / 2);
  return wxBitmap(square);
}
}  // namespace

// Renders page 0 of the icon's PDF to a PNG held in memory and loads that as a wxImage. Every
// failure after the folder lookup falls through to the common clean-up and returns the image still
// invalid, so callers test IsOk.
wxImage noteIconImage(const char* name) {
  char folder[512];
  if (getInstallFolder(folder, sizeof folder) != 0) return wxImage();
  std::string path = std::string(folder) + "/icons/" + name + ".pdf";
  IPDoc* doc = kvoFileExists(path.c_str()) ? ipDocOpen(path.c_str()) : nullptr;
  IPPage* page = doc ? ipDocGetPage(doc, 0) : nullptr;
  wxImage drawn;
  // An anonymous memory file takes the output, so nothing has to be removed from disk. The
  // renderer and the loader both reach it through its /proc/self/fd path, which works only while
  // the descriptor is open; close therefore comes after LoadFile.
  int file = page ? memfd_create("kvo-icon", MFD_CLOEXEC) : -1;
  if (file >= 0) {
    KVORect media{};
    ipPageGetMediaBox(page, &media);
    kvoRectNormalise(&media);
    // Limits the drawing to the icon square. A 20 x 20 point page stays 20 x 20, while a 50 point
    // side is cut to 32, measured from the lower left corner of the media box.
    float w = std::fmin(CCloneBitmap::kIconSide, media.right - media.left);
    float h = std::fmin(CCloneBitmap::kIconSide, media.top - media.bottom);
    std::string out = "/proc/self/fd/" + std::to_string(file);
    KVORect area{media.bottom + h, media.left, media.bottom, media.left + w};
    RipJob job{};
    job.doc = doc;
    job.page = page;
    snprintf(job.outputPath, sizeof job.outputPath, "%s", out.c_str());
    std::string fonts = std::string(folder) + "/fonts";
    // The job holds a bare pointer into fonts, so that string must outlive ripRender.
    job.resourceFolder = fonts.c_str();
    job.outputFormat = RIP_OUTPUT_PNG;
    job.colourDevice = RIP_DEVICE_RGB;
    job.area = &area;
    job.width = w;
    job.height = h;
    // At 72 dots per inch one point becomes one pixel, which is why w and h serve for both the
    // area and the output size.
    job.resolution = 72;
    job.bandBudget = 256;
    int rc = w > 0 && h > 0 ? ripRender(&job) : -1;
    // Registers the PNG handler just once; wxImage keeps it and owns it from then on.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    if (rc == 0 || job.completed) drawn.LoadFile(wxString::FromUTF8(out.c_str()), wxBITMAP_TYPE_PNG);
    close(file);
  }
  // The page is released before the document it came from.
  if (page) ipPageRelease(page);
  ipDocFree(doc);
  // A missing or undrawable icon is reported by the invalid image alone, so no error state is left
  // behind for later code.
  kvoClearError();
  return drawn;
}

// Both handlers hold raw pointers to the two controls, so the controls must live equally long, as
// children of one dialog do. ChangeValue sends no text event, which keeps the slider's update of
// the edit from coming back through the second handler.
void noteBindOpacity(wxSlider* slider, wxTextCtrl* percent) {
  slider->Bind(wxEVT_SLIDER, [slider, percent](wxCommandEvent&) {
    percent->ChangeValue(wxString::Format("%d", slider->GetValue()));
  });
  // Reads at most nine leading digits, so the number cannot overflow a 32-bit long. "42x" gives
  // 42, an empty edit gives 0, and "250" is rewritten as "100" with the slider at 100.
  percent->Bind(wxEVT_TEXT, [slider, percent](wxCommandEvent&) {
    wxString text = percent->GetValue();
    long value = 0;
    size_t i = 0;
    while (i < text.length() && i < 9 && text[i] >= '0' && text[i] <= '9') value = value * 10 + (text[i++] - '0');
    if (value > 100) {
      value = 100;
      percent->ChangeValue("100");
    }
    slider->SetValue(static_cast<int>(value));
  });
}

// Call this last, once top holds all other rows, because SetSizerAndFit sizes the dialog from what
// the sizer contains. The OK button is returned so the caller can bind its own handler to it.
wxButton* noteAddOkCancel(wxDialog* dialog, wxSizer* top, int gap) {
  auto* buttons = new wxStdDialogButtonSizer();
  auto* ok = new wxButton(dialog, wxID_OK, "&OK");
  ok->SetDefault();
  buttons->SetAffirmativeButton(ok);
  buttons->SetCancelButton(new wxButton(dialog, wxID_CANCEL, "Cancel"));
  buttons->Realize();
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, gap * 2);
  dialog->SetSizerAndFit(top);
  return ok;
}

// The grid must have two columns, as each row adds a label and then an edit. Creating the label
// directly before its edit also lets the label's mnemonic lead to that edit.
void noteAddTextRows(wxWindow* parent, wxFlexGridSizer* grid, CAnnotNote* note, wxTextCtrl** title,
                     wxTextCtrl** author, wxTextCtrl** modified, const char* titleLabel) {
  auto row = [&](int id, const char* label, const std::u16string& value, long style) {
    grid->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    auto* edit = new wxTextCtrl(parent, id, taviFromUtf16(value), wxDefaultPosition, wxDefaultSize, style);
    edit->SetMinSize(wxSize(parent->FromDIP(220), -1));
    grid->Add(edit, 1, wxEXPAND);
    return edit;
  };
  *title = row(1514, titleLabel, note->title, 0);
  *author = row(1055, "A&uthor:", note->author, 0);
  *modified = row(1520, "Mo&dified:", note->modified, wxTE_READONLY);
}

// Other template ids get no controls here: a virtual call made in this constructor would reach
// NoteDialog's own LoadIconCombo, not an override. Build must then be called later, before the
// controls are used.
NoteDialog::NoteDialog(int templateId, CCorvanTaviView* view, CAnnotNote* note, CNotePopup* popup)
    : CBCGPDialogStyled(templateId, view, templateId == 4164 ? "Stamp Properties" : "Note Properties"),
      view_(view), note_(note), popup_(popup), template_(templateId) {
  memcpy(startColour_, note->GetColour(), sizeof startColour_);
  if (templateId == 4070) {
    Build();
    LogWhenShown("NoteDialog");
  }
}

void NoteDialog::Build() {
  const int gap = FromDIP(6);
  auto* top = new wxBoxSizer(wxVERTICAL);
  grid_ = new wxFlexGridSizer(2, gap, gap * 2);
  grid_->AddGrowableCol(1, 1);
  grid_->Add(new wxStaticText(this, wxID_ANY, template_ == 4164 ? "&Stamp:" : "&Icon:"), 0, wxALIGN_CENTER_VERTICAL);
  if (template_ == 4070) {
    // items_ and field_ point to the same control through two of its bases, one for the entries
    // and one for the window, so later code need not know which kind of control was made.
    icons_ = new CBitmapPickerCombo(this, 1541);
    items_ = icons_;
    field_ = icons_;
  } else {
    combo_ = new wxChoice(this, 1541);
    items_ = combo_;
    field_ = combo_;
  }
  grid_->Add(field_, 1, wxEXPAND);
  if (template_ == 4070) {
    grid_->Add(new wxStaticText(this, wxID_ANY, "&Colour:"), 0, wxALIGN_CENTER_VERTICAL);
    colour_ = new CColourButton(this, 1250);
    chosen_ = colourOf(startColour_).GetRGB();
    colour_->SetColour(chosen_);
    grid_->Add(colour_, 0);
    // chosen_ goes in as the starting colour and comes back as the choice. Cancelling the chooser
    // leaves button and pictures alone, and the note itself is not touched until OnOK.
    colour_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      // The note colours' custom colours, kept while the program runs.
      static CustomColours custom;
      if (!chooseSystemColour(this, "Choose Fill Colour", &chosen_, &custom)) return;
      colour_->SetColour(chosen_);
      wxColour c;
      c.SetRGB(chosen_);
      TintIcons(c);
    });
  }
  if (template_ == 4164) {
    // The stamp dialog adds its opacity row here (before the texts).
    grid_->Add(new wxStaticText(this, wxID_ANY, "&Opacity:"), 0, wxALIGN_CENTER_VERTICAL);
    auto* opacity = new wxBoxSizer(wxHORIZONTAL);
    opacity->Add(new wxStaticText(this, wxID_ANY, "Invisible"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, gap);
    auto* slider = new wxSlider(this, 4131, 100, 0, 100);
    opacity->Add(slider, 1, wxALIGN_CENTER_VERTICAL);
    opacity->Add(new wxStaticText(this, wxID_ANY, "Solid"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, gap);
    auto* percent = new wxTextCtrl(this, 4130, "100");
    // Room for "1000", one digit more than the largest value, "100".
    percent->SetMinSize(wxSize(percent->GetSizeFromTextSize(percent->GetTextExtent("1000").x).x, -1));
    opacity->Add(percent, 0, wxALIGN_CENTER_VERTICAL);
    opacity->Add(new wxStaticText(this, wxID_ANY, "%"), 0, wxALIGN_CENTER_VERTICAL | wxLEFT, gap / 2);
    grid_->Add(opacity, 1, wxEXPAND);
  }
  noteAddTextRows(this, grid_, note_, &title_, &author_, &modified_, "&Title:");
  top->Add(grid_, 1, wxEXPAND | wxALL, gap * 2);
  wxButton* ok = noteAddOkCancel(this, top, gap);
  LoadIconCombo();
  // This handler does not skip the event, so wxDialog's own OK handling does not run and OnOK has
  // to call EndModal itself.
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); });
  Bind(wxEVT_BUTTON, [this](wxCommandEvent& e) {
    if (e.GetId() == wxID_CANCEL) {
      wxRect r = GetRect();
      saveWindowPosition(template_ == 4164 ? "StampDialog" : "NoteDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
    }
    // Passing the event on lets wxDialog close on Cancel; without it the button would only save
    // the position.
    e.Skip();
  });
  restoreWindowPosition(template_ == 4164 ? "StampDialog" : "NoteDialog", this);
  field_->SetFocus();
}

NoteDialog::~NoteDialog() = default;

void NoteDialog::OnFirstShown() {
  // Screen positions are logged from here because they are settled only once the dialog is shown.
  // icons_ and colour_ are created together for template 4070, so testing the first covers both.
  wxPoint at = field_->GetScreenRect().GetPosition() + wxPoint(field_->GetSize().x / 2, field_->GetSize().y / 2);
  if (icons_) {
    // The selection field's picture: its left edge and vertical middle on the screen.
    wxRect r = icons_->GetScreenRect();
    wxRect c = colour_->GetScreenRect();
    uiEventLog("note-dialog icon=%d,%d pictures=%d item-height=%d picture=%d,%d colour=%d,%d", at.x, at.y,
               static_cast<int>(icons_->GetCount()), icons_->GetItemHeight(), r.x + 2 + CCloneBitmap::kIconSide / 2,
               r.y + r.height / 2, c.x + c.width / 2, c.y + c.height / 2);
  } else {
    uiEventLog("note-dialog icon=%d,%d", at.x, at.y);
  }
}

void NoteDialog::LoadIconCombo() {
  names_.assign(std::begin(kIconNames), std::end(kIconNames));
  items_->Clear();
  if (icons_) {
    // The icons as drawn once; the combo shows them tinted with the note's colour.
    plain_.clear();
    // A failed drawing still adds an invalid bitmap, which keeps plain_ in step with names_.
    for (const std::string& n : names_) plain_.push_back(notePicture(n.c_str()));
    TintIcons(colourOf(startColour_));
  } else {
    for (const std::string& n : names_) items_->Append(n);
  }
  // A note without a record counts as "Note". The index found becomes the baseline for OnOK: "Key"
  // gives 3, and an unknown or null name leaves -1 with nothing selected.
  const char* current = note_->item ? ipAnnotItemGetIconName(note_->item) : "Note";
  startIndex_ = -1;
  for (size_t i = 0; i < names_.size(); i++)
    if (current && names_[i] == current) startIndex_ = static_cast<int>(i);
  if (startIndex_ >= 0) items_->SetSelection(startIndex_);
}

// Starts from plain_ each time, because a tinted copy no longer holds the yellow that ChangeColour
// looks for. Does nothing in a dialog without the picture combo.
void NoteDialog::TintIcons(const wxColour& colour) {
  if (!icons_) return;
  // Read before the combo is cleared, since clearing drops the selection.
  int selected = icons_->GetSelection();
  std::vector<std::unique_ptr<wxBitmap>> tinted;
  for (size_t i = 0; i < names_.size(); i++) {
    CCloneBitmap clone;
    wxBitmap* made = nullptr;
    if (i < plain_.size() && clone.CopyFrom(plain_[i]) && clone.ChangeColour(kNoteYellow, pixelOf(colour)))
      made = clone.MakeBitmap();
    // An icon that could not be tinted gets an empty bitmap, so entry i still stands for
    // names_[i].
    tinted.emplace_back(made ? made : new wxBitmap());
  }
  // The combo is rebuilt before the old pictures go (it only borrows them).
  icons_->Clear();
  for (size_t i = 0; i < names_.size(); i++) icons_->AddBitmap(tinted[i].get(), names_[i].c_str());
  // After the swap, tinted holds the previous pictures and frees them when the function returns.
  pictures_.swap(tinted);
  if (selected >= 0) icons_->SetSelection(selected);
  icons_->Refresh();
}

// Returns whether the texts differed, not whether saving worked. The date and contents are passed
// from copies, so the arguments do not point into the note's own strings while SetStrings runs.
bool NoteDialog::ApplyStrings() {
  std::u16string title = taviToUtf16(title_->GetValue()), author = taviToUtf16(author_->GetValue());
  if (title == note_->title && author == note_->author) return false;
  std::u16string modified = note_->modified, contents = note_->contents;
  note_->SetStrings(title.c_str(), author.c_str(), modified.c_str(), contents.c_str());
  if (note_->Save()) kvoClearError();
  if (popup_) popup_->Touch();
  return true;
}

void NoteDialog::OnOK() {
  int index = items_->GetSelection();
  wxRect r = GetRect();
  saveWindowPosition("NoteDialog", r.GetX(), r.GetY(), r.GetWidth(), r.GetHeight(), false);
  // Ends the modal loop but does not destroy the dialog, so members and controls can still be read
  // below.
  EndModal(wxID_OK);
  bool changed = false;
  // No selection (-1) or the starting entry leaves the note's icon alone.
  if (index >= 0 && index != startIndex_) {
    note_->ChangeIcon(names_[static_cast<size_t>(index)].c_str());
    note_->RememberIcon(names_[static_cast<size_t>(index)].c_str());
    changed = true;
  }
  // Both sides go through the same rounding to bytes, so a stored 0.5 compares as 128 with 128 and
  // an unused chooser never counts as a change. Without a colour button the starting colour is
  // kept.
  wxColour chosen = colourOf(startColour_);
  if (colour_) chosen.SetRGB(chosen_);
  if (chosen != colourOf(startColour_)) {
    note_->SetColour(chosen.Red(), chosen.Green(), chosen.Blue());
    changed = true;
  }
  // ApplyStrings stands first so that it always runs. It touches the popup itself when the texts
  // changed, so the popup is touched once however many things differ.
  if (!ApplyStrings() && changed && popup_) popup_->Touch();
  if (changed && view_) view_->Refresh();
}
