#include "windows/source/tavi/AnnotMaster.h"

#include <cstdlib>
#include <cstring>

#include "ipd/ipacroform.h"
#include "ipd/ipannot.h"
#include "ipd/ipsettings.h"
#include "windows/source/tavi/ContextMenus.h"
#include "windows/source/tavi/TaviToolView.h"

namespace {
constexpr int32_t kAnnotFlagHidden = 2;
constexpr int kBoxToolAccelerators = 1003;
}  // namespace

int CAnnotMaster::AddPage(int page, IPPage* pdfPage) {
  if (!pdfPage) return 0;
  int made = 0;
  auto add = [&](CAnnot* annot) {
    annot->master = this;
    annot->page = page;
    annot->next = first_;
    first_ = annot;
    made++;
  };
  for (AnnotItem* item = ipPageGetAnnotList(pdfPage); item; item = ipAnnotItemGetNext(item)) {
    auto* note = new CAnnot;
    note->kind = CAnnot::kNote;
    note->item = item;
    note->object = ipAnnotItemGetDict(item);
    note->subtype = item->kind;
    float flags = 0;
    bool hidden = ipAnnotGetFlags(note->object, &flags) && (static_cast<int32_t>(flags) & kAnnotFlagHidden);
    note->state = hidden ? CAnnot::kHidden : CAnnot::kShown;
    add(note);
  }
  for (IPAcroForm* record = ipPageGetAcroFormList(pdfPage); record; record = ipAcroFormGetNext(record)) {
    if (ipAcroFormIsHidden(record)) continue;
    auto* widget = new CAnnot;
    widget->kind = CAnnot::kWidget;
    widget->widget = record;
    widget->object = ipAcroFormGetWidgetDict(record);
    add(widget);
  }
  return made;
}

void CAnnotMaster::Destroy(CAnnot* annot) {
  if (annot == selection_) Select(nullptr);
  if (annot == lastSelection_) lastSelection_ = nullptr;
  delete annot;
}

int CAnnotMaster::RemovePages(const int* pages, int count) {
  int removed = 0;
  for (CAnnot** link = &first_; *link;) {
    CAnnot* annot = *link;
    bool leaving = false;
    for (int i = 0; i < count && !leaving; i++) leaving = pages[i] == annot->page;
    if (!leaving) {
      link = &annot->next;
      continue;
    }
    *link = annot->next;
    Destroy(annot);
    removed++;
  }
  return removed;
}

void CAnnotMaster::RemoveAll() {
  Select(nullptr);
  lastSelection_ = nullptr;
  while (first_) {
    CAnnot* annot = first_;
    first_ = annot->next;
    delete annot;
  }
  copiedWidget_ = nullptr;
  copiedKind_ = 0;
  copiedPage_ = -1;
}

void CAnnotMaster::Repaint(const CAnnot* annot) {
  if (!view_ || !annot) return;
  KVORect rect{};
  if (annot->kind == CAnnot::kWidget) {
    const KVORect* r = annot->widget ? ipAcroFormGetRect(annot->widget) : nullptr;
    if (!r) return;
    rect = *r;
  } else if (!ipAnnotItemGetRect(annot->item, &rect)) {
    return;
  }
  view_->Invalidate(annot->page, rect);
}

void CAnnotMaster::Select(CAnnot* annot) {
  if (selection_) Repaint(selection_);
  if (annot == selection_) return;
  selection_ = annot;
  if (annot) lastSelection_ = annot;
  Repaint(annot);
  if (view_) view_->SetAcceleratorMode(kBoxToolAccelerators);
}

CAnnot* CAnnotMaster::FindNote(IPDict* object) const {
  if (!object) return nullptr;
  for (CAnnot* a = first_; a; a = a->next)
    if (a->kind == CAnnot::kNote && a->object == object) return a;
  return nullptr;
}

CAnnot* CAnnotMaster::FindWidget(const IPAcroForm* widget) const {
  if (!widget) return nullptr;
  for (CAnnot* a = first_; a; a = a->next)
    if (a->kind == CAnnot::kWidget && a->widget == widget) return a;
  return nullptr;
}

bool CAnnotMaster::SelectByObject(IPDict* object) {
  if (!object) return false;
  for (CAnnot* a = first_; a; a = a->next) {
    if (a->object != object) continue;
    Select(a);
    return true;
  }
  return false;
}

bool CAnnotMaster::OpenNote(CAnnot* note) {
  if (!note || note->kind != CAnnot::kNote || note->state != CAnnot::kShown) return false;
  Select(note);
  note->state = CAnnot::kEditing;
  return true;
}

bool CAnnotMaster::CloseNote(CAnnot* note) {
  if (!note || note->state != CAnnot::kEditing) return false;
  note->state = CAnnot::kShown;
  Repaint(note);
  return true;
}

int CAnnotMaster::GetSelectedStampIndex(int* userIndex) const {
  if (userIndex) *userIndex = -1;
  const CAnnot* s = selection_;
  if (!s || s->kind != CAnnot::kNote || s->subtype != ANNOT_STAMP || !s->item) return -1;
  const char* name = ipAnnotItemGetIconName(s->item);
  if (!name || !name[0]) return -1;
  int builtIn = taviBuiltInStampIndex(name);
  if (builtIn >= 0 || !userIndex) return builtIn;
  int32_t count = 0;
  ipGetUserStamps(&count);
  for (int32_t i = 0; i < count && *userIndex < 0; i++) {
    char* user = ipGetUserStampUTF8(i);
    if (user && strcmp(user, name) == 0) *userIndex = i;
    free(user);
  }
  return -1;
}

bool CAnnotMaster::CopyWidget(int page) {
  if (!selection_ || selection_->kind != CAnnot::kWidget || !selection_->widget) return false;
  copiedKind_ = ipAcroFormGetKind(selection_->widget);
  copiedWidget_ = selection_->object;
  copiedPage_ = page;
  return true;
}

IPDict* CAnnotMaster::GetCopiedWidget(uint8_t* kind, int* page) const {
  if (kind) *kind = copiedKind_;
  if (page) *page = copiedPage_;
  return copiedWidget_;
}
