// The branding library's frame hooks and the partner menu (see PlumexLib.h): context tabs that
// follow the selection, the four ribbon colour buttons, the touch-mode button, the ribbon's
// clean-up at start-up with the partner sub-menu, and the partner menu's exports for classic
// menus. Without the partner library there is no partner menu at all, and a partner without a
// function answers as if the function had done its work.
#include <dlfcn.h>

#include <wx/bitmap.h>
#include <wx/event.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/menu.h>

#include <cstdlib>
#include <vector>

#include "windows/OEM/Plumex/PlumexLib.h"
#include "windows/source/tavi/OEMMainFrame.h"
#include "windows/source/tavi/RibbonBar.h"

#define PLUMEX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kCtxText = 52774, kCtxImage = 52775, kCtxObject = 52776, kCtxDrawing = 52782;
constexpr int kFill1 = 52779, kOutline1 = 52780, kFill2 = 52784, kOutline2 = 52785;
constexpr int kTouch = 52783, kHelpMenu = 52786;
constexpr int kAutoDisableFirst = 49000, kAutoDisableLast = 49999;
constexpr int kAppExit = 57665;
constexpr int kPartnerBase = 30000;
constexpr int kSwatchEntries = 20;  // palette entries before the document's swatches
constexpr int kPartnerMenu = 1;     // the partner's one menu
constexpr int kImageSize = 18;
constexpr int kPartnerDone = 0, kPartnerClose = 1, kPartnerRestart = 7;

// ---- the partner library ----

std::string toUtf8(const char16_t* s) {
  std::string out;
  for (; s && *s; s++) {
    unsigned c = *s;
    if (c >= 0xD800 && c < 0xDC00 && s[1] >= 0xDC00 && s[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
      s++;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

template <typename F>
void bindPartner(void* module, const char* name, F*& out) {
  out = reinterpret_cast<F*>(dlsym(module, name));
}

// ---- the ribbon's model ----

using Elements = std::vector<RibbonElement>;

// Whether a menu button keeps a place: one of its sub-items has a permitted command.
bool hasPermittedItem(CKestuBCGRibbonBar* ribbon, const RibbonElement& button) {
  for (const RibbonElement& item : button.children)
    if (item.id > 0 && ribbon->IsCommandPermitted(item.id)) return true;
  return false;
}

// Removes the first menu button of an id from a panel, or from a group of it; true when found.
bool removeButton(Elements* list, int id, int depth) {
  for (size_t i = 0; i < list->size(); i++) {
    RibbonElement& e = (*list)[i];
    if (e.id == id && (e.kind == RibbonElement::kButton || e.kind == RibbonElement::kColour)) {
      list->erase(list->begin() + static_cast<long>(i));
      return true;
    }
    if (e.kind == RibbonElement::kGroup && depth < 2 && removeButton(&e.children, id, depth + 1)) return true;
  }
  return false;
}

// The menu button of an id on a panel (directly or in a group), or null.
const RibbonElement* findButton(const Elements& list, int id, int depth) {
  for (const RibbonElement& e : list) {
    if (e.id == id && (e.kind == RibbonElement::kButton || e.kind == RibbonElement::kColour)) return &e;
    if (e.kind == RibbonElement::kGroup && depth < 2)
      if (const RibbonElement* found = findButton(e.children, id, depth + 1)) return found;
  }
  return nullptr;
}

const RibbonElement* findPanelButton(RibbonDefinition* d, int id) {
  for (RibbonElement& category : d->categories)
    for (RibbonElement& panel : category.children)
      if (const RibbonElement* found = findButton(panel.children, id, 0)) return found;
  return nullptr;
}

bool removePanelButton(RibbonDefinition* d, int id) {
  for (RibbonElement& category : d->categories)
    for (RibbonElement& panel : category.children)
      if (removeButton(&panel.children, id, 0)) return true;
  return false;
}

// Whether an element of a panel counts as a permitted command.
bool elementPermitted(CKestuBCGRibbonBar* ribbon, const RibbonElement& e) {
  if (e.kind == RibbonElement::kGroup) {
    for (const RibbonElement& member : e.children)
      if (elementPermitted(ribbon, member)) return true;
    return false;
  }
  if (e.id >= kAutoDisableFirst && e.id <= kAutoDisableLast) return hasPermittedItem(ribbon, e);
  return e.id > 0 && ribbon->IsCommandPermitted(e.id);
}

RibbonElement* tabButton(RibbonDefinition* d, int id) {
  for (RibbonElement& e : d->tabs)
    if (e.id == id) return &e;
  return nullptr;
}

// ---- the partner's item image ----

// The item's picture: its image file drawn at (1, 1) into an 18x18 picture whose background is
// opaque black; nothing drawn when the file is missing or unreadable. Owned by the caller.
wxBitmap* itemImage(const plumex::ZorvDynDLL& p, int id) {
  wxImage picture(kImageSize, kImageSize);
  picture.SetAlpha();
  for (int y = 0; y < kImageSize; y++)
    for (int x = 0; x < kImageSize; x++) {
      picture.SetRGB(x, y, 0, 0, 0);
      picture.SetAlpha(x, y, 255);
    }
  char16_t* path = p.getMenuItemsImagePNGByID ? p.getMenuItemsImagePNGByID(id) : nullptr;
  if (path) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    wxImage source;
    wxLogNull quiet;
    if (source.LoadFile(wxString::FromUTF8(toUtf8(path)), wxBITMAP_TYPE_PNG)) {
      for (int y = 0; y < source.GetHeight() && y + 1 < kImageSize; y++)
        for (int x = 0; x < source.GetWidth() && x + 1 < kImageSize; x++) {
          int a = source.HasAlpha() ? source.GetAlpha(x, y) : 255;
          picture.SetRGB(x + 1, y + 1, static_cast<unsigned char>(source.GetRed(x, y) * a / 255),
                         static_cast<unsigned char>(source.GetGreen(x, y) * a / 255),
                         static_cast<unsigned char>(source.GetBlue(x, y) * a / 255));
        }
    }
    if (p.freeWideString) p.freeWideString(path);
  }
  return new wxBitmap(picture);
}

}  // namespace

// ---- the partner library ----

namespace plumex {

void ZorvDynDLL::Bind(const std::string& path) {
  if (loaded || path.empty() || path[0] != '/') return;
  module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return;
  loaded = true;
  bindPartner(module, "zinet_GetMenuItemsCount", getMenuItemsCount);
  bindPartner(module, "zinet_GetMenuItemsID", getMenuItemsID);
  bindPartner(module, "zinet_GetMenuItemsTextByMenuID", getMenuItemsTextByMenuID);
  bindPartner(module, "zinet_GetMenuItemsImagePNGByID", getMenuItemsImagePNGByID);
  bindPartner(module, "zinet_FreeWideString", freeWideString);
  bindPartner(module, "zinet_ProcessMenuItem", processMenuItem);
}

void ZorvDynDLL::Unbind() {
  if (!loaded) return;
  void (*shutdown)(int) = nullptr;
  bindPartner(module, "zinet_Shutdown", shutdown);
  if (shutdown) shutdown(0);
  dlclose(module);
  *this = ZorvDynDLL();
}

int ZorvDynDLL::Count() const { return loaded && getMenuItemsCount ? getMenuItemsCount(kPartnerMenu) : 0; }

int ZorvDynDLL::ItemId(int index) const { return getMenuItemsID ? getMenuItemsID(kPartnerMenu, index) : 0; }

std::string ZorvDynDLL::Text(int id) const {
  return getMenuItemsTextByMenuID ? toUtf8(getMenuItemsTextByMenuID(id)) : std::string();
}

}  // namespace plumex

// ---- the hooks ----

bool XWMainFrameOD::UsesRibbons() { return plumex::ribbonsOn(); }

void XWMainFrameOD::ShowContextCategory(void* frame, int kind) {
  CKestuBCGRibbonBar* ribbon = plumex::ribbonOf(frame);
  if (!ribbon) return;
  int context = 0;
  switch (kind) {
    case 1:
    case 4: context = kCtxObject; break;
    case 2: context = kCtxImage; break;
    case 3: context = kCtxText; break;
    case 5: context = kCtxDrawing; break;
    default: break;
  }
  switching_ = true;
  ribbon->HideAllContextCategories();
  if (context) {
    ribbon->ShowContextCategories(context);
    if (contextTab_) ribbon->ActivateContextCategory(context);
    if (context == kCtxDrawing) AddSwatchButtons(frame);
  }
  switching_ = false;
  kind_ = kind;
  ribbon->Layout();
  ribbon->Refresh();
}

void XWMainFrameOD::OnChangeRibbonCategory(void* frame) {
  CKestuBCGRibbonBar* ribbon = plumex::ribbonOf(frame);
  if (!ribbon || switching_) return;
  int active = ribbon->GetActiveContext();
  if (active < 0) return;
  if (active == kCtxText || active == kCtxImage || active == kCtxObject || active == kCtxDrawing) contextTab_ = true;
  else if (kind_ != 0) contextTab_ = false;
}

void XWMainFrameOD::OnUpdateCommandUI(void* frame, void* update) {
  // The frame hands over the toolkit's update event; ids 50000-55000 are the commands' own.
  auto* event = static_cast<wxUpdateUIEvent*>(update);
  if (!event) return;
  switch (event->GetId()) {
    case kFill1:
    case kOutline1:
    case kFill2:
    case kOutline2: event->Enable(kind_ != 0 && kind_ != 2); break;
    case kTouch:
      event->Enable(true);
      event->Check(frame && static_cast<COEMMainFrame*>(frame)->GetInputMode() == 1);
      break;
    case kHelpMenu: event->Enable(true); break;
    default: event->Enable(false); break;
  }
}

void XWMainFrameOD::OnCommand(void* frame, int id) {
  auto* oem = static_cast<COEMMainFrame*>(frame);
  if (!oem) return;
  if (id == kTouch) {
    oem->SetInputMode(oem->GetInputMode() == 0 ? 1 : 0);
    return;
  }
  bool fill = id == kFill1 || id == kFill2;
  if (!fill && id != kOutline1 && id != kOutline2) return;
  CKestuBCGRibbonBar* ribbon = plumex::ribbonOf(frame);
  unsigned rgb = 0;
  int chosen = -1;
  if (!ribbon || !ribbon->GetColourButton(id, &rgb, &chosen)) return;
  if (chosen >= kSwatchEntries) oem->ApplySwatchColour(chosen - kSwatchEntries, fill);
  else oem->ApplyColour(rgb, false, fill);
}

void XWMainFrameOD::UpdateColourButtons(void* frame, int fr, int fg, int fb, int sr, int sg, int sb, int noFill,
                                        int noStroke, int keepUpdating) {
  CKestuBCGRibbonBar* ribbon = plumex::ribbonOf(frame);
  auto rgbOf = [](int r, int g, int b) {
    return static_cast<unsigned>(r & 0xFF) << 16 | static_cast<unsigned>(g & 0xFF) << 8 | static_cast<unsigned>(b & 0xFF);
  };
  if (!fillLatch_ && fr != -1 && !noFill) {
    if (ribbon) {
      ribbon->SetColourButtonColour(kFill1, rgbOf(fr, fg, fb));
      ribbon->SetColourButtonColour(kFill2, rgbOf(fr, fg, fb));
    }
    fillLatch_ = !keepUpdating;
  }
  if (!outlineLatch_ && sr != -1 && !noStroke) {
    if (ribbon) {
      ribbon->SetColourButtonColour(kOutline1, rgbOf(sr, sg, sb));
      ribbon->SetColourButtonColour(kOutline2, rgbOf(sr, sg, sb));
    }
    outlineLatch_ = !keepUpdating;
  }
}

void XWMainFrameOD::AddSwatchButtons(void* frame) {
  if (!plumex::ribbonsOn()) return;
  CKestuBCGRibbonBar* ribbon = plumex::ribbonOf(frame);
  if (!ribbon) return;
  std::string title = static_cast<COEMMainFrame*>(frame)->GetString(50042);
  if (title.empty()) title = "Swatches";
  for (int id : {kFill1, kFill2, kOutline1, kOutline2}) ribbon->EnableDocumentColours(id, title.c_str());
}

int XWMainFrameOD::CleanUpRibbon(void* frame) {
  CKestuBCGRibbonBar* ribbon = plumex::ribbonOf(frame);
  RibbonDefinition* d = ribbon ? ribbon->GetEditableDefinition() : nullptr;
  if (!d) return 0;
  // 1. Menu buttons none of whose sub-commands may run.
  for (int id = kAutoDisableFirst; id <= kAutoDisableLast; id++) {
    const RibbonElement* button = findPanelButton(d, id);
    if (!button) break;
    if (!hasPermittedItem(ribbon, *button)) removePanelButton(d, id);
  }
  // 2. Panels left without a permitted command.
  for (RibbonElement& category : d->categories)
    for (size_t i = category.children.size(); i-- > 0;) {
      bool keep = false;
      for (const RibbonElement& e : category.children[i].children) keep = keep || elementPermitted(ribbon, e);
      if (!keep) category.children.erase(category.children.begin() + static_cast<long>(i));
    }
  // 3. The help menu: runs of separators without a permitted command between them become one.
  if (RibbonElement* help = tabButton(d, kHelpMenu)) {
    bool separatorSeen = false;
    for (size_t i = help->children.size(); i-- > 0;) {
      const RibbonElement& item = help->children[i];
      if (item.kind == RibbonElement::kSeparator || item.id == 0) {
        if (separatorSeen) help->children.erase(help->children.begin() + static_cast<long>(i));
        separatorSeen = true;
      } else if (ribbon->IsCommandPermitted(item.id)) {
        separatorSeen = false;
      }
    }
    // 4. The partner's sub-menu first, when there is a partner with items.
    const plumex::ZorvDynDLL& p = plumex::partner();
    int count = p.Count();
    if (count > 0) {
      RibbonElement sub;
      sub.kind = RibbonElement::kButton;
      sub.id = -1;
      sub.text = "MyDorvanta";
      for (int i = 0; i < count; i++) {
        RibbonElement item;
        int itemId = p.ItemId(i);
        item.kind = itemId ? RibbonElement::kButton : RibbonElement::kSeparator;
        item.id = itemId ? kPartnerBase + itemId : 0;
        if (itemId) item.text = p.Text(itemId);
        sub.children.push_back(std::move(item));
      }
      help->children.insert(help->children.begin(), std::move(sub));
    }
  }
  ribbon->RecalcLayout();
  return 0;
}

int XWMainFrameOD::OnShowPopupMenu(void*) {
  // The toolkit's menus already show all their commands.
  return 1;
}

int XWMainFrameOD::CanAutoTranslate(void*, int) { return 1; }

// ---- the partner menu's exports ----

PLUMEX_EXPORT int OEMInsertMenu(void* menuBar, int base) {
  const plumex::ZorvDynDLL& p = plumex::partner();
  auto* bar = static_cast<wxMenuBar*>(menuBar);
  // Without the partner there is nothing the menu could do.
  if (!bar || !p.loaded || p.Count() <= 0) return 0;
  auto* menu = new wxMenu;
  for (int i = 0; i < p.Count(); i++) {
    int id = p.ItemId(i);
    if (id) menu->Append(base + id, wxString::FromUTF8(p.Text(id)));
    else menu->AppendSeparator();
  }
  menu->Append(base + 1, wxString::FromUTF8(p.Text(1)));
  size_t at = bar->GetMenuCount() > 0 ? bar->GetMenuCount() - 1 : 0;
  bar->Insert(at, menu, "MyDorvanta");
  return 2;
}

PLUMEX_EXPORT int OEMGetMenuImages(int* count, void*** bitmaps, int** ids, int base) {
  const plumex::ZorvDynDLL& p = plumex::partner();
  if (!count || !bitmaps || !ids) return 1;
  *count = 0;
  *bitmaps = nullptr;
  *ids = nullptr;
  if (!p.loaded || p.Count() <= 0) return 2;
  int items = p.Count(), n = 0;
  for (int i = 0; i < items; i++) n += p.ItemId(i) ? 1 : 0;
  auto* bitmapArray = static_cast<void**>(calloc(static_cast<size_t>(n) + 1, sizeof(void*)));
  auto* idArray = static_cast<int*>(calloc(static_cast<size_t>(n) + 1, sizeof(int)));
  if (!bitmapArray || !idArray) {
    free(bitmapArray);
    free(idArray);
    return 1;
  }
  int slot = 0;
  for (int i = 0; i < items && slot < n; i++) {
    int id = p.ItemId(i);
    if (!id) continue;
    bitmapArray[slot] = itemImage(p, id);
    idArray[slot++] = base + id;
  }
  bitmapArray[slot] = itemImage(p, 1);
  idArray[slot++] = base + 1;
  *count = slot;
  *bitmaps = bitmapArray;
  *ids = idArray;
  return 2;
}

PLUMEX_EXPORT int OEMFreeMenuImages(int /*count*/, void** bitmaps, int* ids) {
  // The bitmaps went to the program with the arrays; only the arrays come back.
  free(bitmaps);
  free(ids);
  return 2;
}

PLUMEX_EXPORT int OEMProcessMenuItem(void* frame, int id, int base, const char16_t* /*language*/) {
  const plumex::ZorvDynDLL& p = plumex::partner();
  // A missing partner or function has done nothing that asks for the program to close.
  int result = p.loaded && p.processMenuItem ? p.processMenuItem(frame, id - base) : kPartnerDone;
  auto* oem = static_cast<COEMMainFrame*>(frame);
  if (result == kPartnerRestart) plumex::requestRestart();
  if ((result == kPartnerRestart || result == kPartnerClose) && oem) oem->PostFrameCommand(kAppExit);
  return 2;
}
