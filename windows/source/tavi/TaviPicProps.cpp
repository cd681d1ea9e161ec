// The image properties dialog (see TaviPicProps.h).
#include "windows/source/tavi/TaviPicProps.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

#include <cstdlib>
#include <cstring>

#include "corvan3/corvanImageProps.h"
#include "global/kvoError.h"
#include "platform/ui/ui.h"
#include "windows/source/tavi/StyledBases.h"

namespace {
constexpr int kListId = 1208;
}

TaviPicProps::TaviPicProps(wxWindow* parent, IPPage* page, IPVis* image)
    : wxDialog(parent, 4032, "Image Properties", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE) {
  auto* list = new CBCGPListCtrlStyled(this, kListId, wxLC_REPORT | wxLC_HRULES | wxLC_VRULES | wxLC_SINGLE_SEL);
  list->InsertColumn(0, "Property", wxLIST_FORMAT_LEFT, FromDIP(130));
  list->InsertColumn(1, "Value", wxLIST_FORMAT_LEFT, FromDIP(288));
  // The engine's list: seven label and value pairs; the lines of an indexed or inline image,
  // each a row of its own; "Encoding" and "Image mask" with their values; an empty pair; then
  // the OPI entries as pairs, or the one line saying there are none.
  int32_t count = 0;
  char** texts = corvanImageProperties(page, image, &count);
  if (!texts) kvoClearError();
  long row = 0;
  auto add = [&](int32_t at, bool pair) {
    list->InsertItem(row, wxString::FromUTF8(texts[at]));
    if (pair && at + 1 < count) list->SetItem(row, 1, wxString::FromUTF8(texts[at + 1]));
    row++;
    return pair ? 2 : 1;
  };
  int32_t i = 0;
  while (texts && i < count && i < 14) i += add(i, true);
  while (texts && i < count && strcmp(texts[i], "Encoding") != 0 && strcmp(texts[i], "Image mask") != 0)
    i += add(i, false);
  bool maskSeen = false;
  while (texts && i < count && !maskSeen) {
    maskSeen = strcmp(texts[i], "Image mask") == 0;
    i += add(i, true);
  }
  if (texts && i < count) i += add(i, true);  // the empty pair
  while (texts && i < count) i += add(i, count - i > 1);
  for (int32_t k = 0; texts && k < count; k++) free(texts[k]);
  free(texts);
  uiEventLog("image-properties rows=%ld", row);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(list, 1, wxEXPAND | wxALL, FromDIP(8));
  sizer->Add(new wxButton(this, wxID_OK, "OK"), 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(8));
  SetSizer(sizer);
  SetSize(FromDIP(wxSize(450, 360)));
  SetEscapeId(wxID_OK);
  CentreOnParent();
}
