// The font-name box (see FontNameBox.h).
#include "windows/source/tavi/FontNameBox.h"

#include <wx/combobox.h>
#include <wx/utils.h>

#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/utils.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipfontclassify.h"
#include "ipd/ipfontedit.h"
#include "ipd/ipfontembed.h"
#include "ipd/ipfontlookup.h"
#include "ipd/ipsettings.h"
#include "windows/source/tavi/ControlModels.h"

namespace {

// A null box gives an empty list, which lets moveFontToTop call this for a second box that may be
// missing.
std::vector<std::string> itemsOf(wxComboBox* box) {
  std::vector<std::string> items;
  if (box)
    for (unsigned i = 0; i < box->GetCount(); i++) items.push_back(std::string(box->GetString(i).utf8_str()));
  return items;
}

void refill(wxComboBox* box, const std::vector<std::string>& items) {
  box->Clear();
  for (const std::string& item : items) box->Append(wxString::FromUTF8(item));
}

}  // namespace

// Gathers four sources, the current name, recent names, document fonts and installed fonts, and
// leaves their arrangement to taviFontBoxList. The state keeps the lists and the separator for
// fontForComboItem, so it must be the one filled together with this box.
void fillFontComboBox(wxComboBox* box, TaviFontBoxState* state, IPDoc* doc, const char* current, bool addBlank,
                      bool rawNames) {
  if (!box || !state) return;
  state->doc = doc;
  state->documentFonts = doc ? ipDocGetFontList(doc, &state->documentCount) : nullptr;
  // A null list always goes with a count of 0, so the loops below never index through a null
  // pointer.
  if (!state->documentFonts) state->documentCount = 0;
  bool noSystem = ipGetNoSystemFonts() != 0;
  state->installed = nullptr;
  state->installedCount = 0;
  if (!noSystem) {
    wxBusyCursor wait;
    state->installed = ipGetInstalledFontList(doc, &state->installedCount);
    if (!state->installed) state->installedCount = 0;
  }
  std::vector<std::string> recent, documentFonts, installed;
  int32_t recentCount = 0;
  if (IPRecentFont* names = doc ? ipDocGetRecentlyAddedFontNames(doc, &recentCount) : nullptr)
    for (int32_t i = 0; i < recentCount; i++) {
      char* name = istrtoUTF8Alloc(names[i].name);
      if (name) recent.push_back(name);
      // The converted name is an allocated copy; the vector has its own by now, and free accepts
      // null.
      free(name);
    }
  for (int32_t i = 0; i < state->documentCount; i++) {
    const char* name = state->documentFonts[i].name;
    documentFonts.push_back(rawNames ? name : kvoSkipSubsetPrefix(name));
  }
  for (int32_t i = 0; i < state->installedCount; i++) installed.push_back(state->installed[i].name);
  TaviFontBoxList list = taviFontBoxList(current, recent, documentFonts, installed, addBlank, noSystem);
  state->separator = list.separator;
  state->total = list.total;
  refill(box, list.items);
}

// The index is checked against both ends and the separator before the item's text is read. The
// system lookup uses a display name made from that text, while the document lookup uses the text
// as shown.
IPFont* fontForComboItem(wxComboBox* box, int index, TaviFontBoxState* state) {
  if (!box || !state || index < 0 || box->GetCount() == 0 || index == state->separator ||
      index >= static_cast<int>(box->GetCount()))
    return nullptr;
  std::string text(box->GetString(index).utf8_str());
  char display[256] = "";
  ipFontMakeDisplayName(nullptr, display, sizeof display, text.c_str(), nullptr, 0, 0, nullptr);
  IPFont* font = nullptr;
  {
    // The inner block ends the wait cursor as soon as the system lookup returns.
    wxBusyCursor wait;
    font = ipSystemFontLoadByName(state->installed, state->installedCount, state->doc, display, 1, 0);
  }
  // Only items above the separator come from the document's side, so an installed name that fails
  // to load is not looked up there.
  if (!font && index < state->separator && state->doc) font = ipDocFindFontByName(state->doc, text.c_str(), 0, 0);
  return font;
}

// The move is worked out on copies of the items, so both boxes stay untouched when
// taviMoveFontToTop refuses.
void moveFontToTop(wxComboBox* box, const char* name, wxComboBox* second, TaviFontBoxState* state) {
  if (!box || !name) return;
  std::vector<std::string> items = itemsOf(box), others = itemsOf(second);
  int separator = state ? state->separator : 0;
  if (!taviMoveFontToTop(&items, second ? &others : nullptr, name, &separator)) return;
  // The move can shift the separator, and fontForComboItem would take the wrong item for it if the
  // state kept the old index.
  if (state) state->separator = separator;
  refill(box, items);
  box->SetSelection(0);
  if (second) {
    refill(second, others);
    // The name goes to the second place in this box, index 1; with a single item, index 0 is the
    // only one there is.
    second->SetSelection(others.size() > 1 ? 1 : 0);
  }
}
