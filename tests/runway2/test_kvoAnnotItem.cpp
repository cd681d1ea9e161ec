// Runway annotation items and link sources over a small file with links of every kind
// (tests/runway2/data/links.pdf, made by make_links.py beside it): the items a document gets,
// their page spans, the full-page image boxes, the instance's crop boxes, link sources with
// their targets and destinations, and an item written into a copy of the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipannot.h"
#include "ipd/ipd.h"
#include "ipd/ipserialise.h"
#include "runway2/kvoAnnotItem.h"
#include "runway2/kvoDoc.h"
#include "runway2/kvoLinks.h"
#include "runway2/kvoPage.h"
#include "runway2/runway.h"
#include "runway2/tree.h"
#include "support/testsupport.h"

namespace {

const std::string kLinks = tarvotest::resourcesDir() + "/../tests/runway2/data/links.pdf";

class AnnotItemTest : public ::testing::Test {
 protected:
  tarvotest::GlobalScope global;
  Runway* r = nullptr;
  void SetUp() override {
    ASSERT_EQ(ipdInit(), 0);
    r = runwayCreate(nullptr);
    ASSERT_NE(r, nullptr);
  }
  void TearDown() override {
    runwayFree(r);
    ipdTerminate();
  }
  // Kind (or action for links) and 0-based pages of each item of the document's own list.
  static std::vector<std::string> describe(KVODoc* doc) {
    std::vector<std::string> out;
    for (KVOAnnotItem* i = kvoDocBuildAnnotItems(doc); i && i->kind; i = i->next) {
      const char* action = kvoAnnotItemGetAction(i);
      const char* kind = nullptr;
      KVORange range;
      kvoAnnotGetInfo(i, &kind, nullptr, &range, nullptr);
      out.push_back(std::string(action ? action : kind) + " " + std::to_string(range.parts[0][0]) + "-" +
                    std::to_string(range.parts[0][1]));
    }
    return out;
  }
};

TEST_F(AnnotItemTest, DocumentItemsFromLinkAnnotations) {
  KVODoc* doc = kvoDocOpen(r, kLinks.c_str(), 0);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  // Newest first; the hidden link and the highlight of page 2 are not items.
  std::vector<std::string> want = {"Kestu Image Box 4-6", "GoToR 0-0", "Launch 0-0", "GoTo 0-0",
                                   "GoTo 0-0",            "URI 0-0",   "URI 0-0",    "URI 0-0"};
  EXPECT_EQ(describe(doc), want);
  KVORect rect;
  int32_t flags = 0;
  KVOAnnotItem* box = kvoAnnotItemsFind(doc->annotItems, KVO_ANNOT_IMAGE_BOX, 6, 6, &rect, &flags);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(flags, 5);
  EXPECT_FLOAT_EQ(rect.left, 100);
  EXPECT_FLOAT_EQ(rect.top, 300);
  EXPECT_EQ(kvoAnnotItemsFind(doc->annotItems, KVO_ANNOT_IMAGE_BOX, 3, 3, nullptr, nullptr), nullptr);
  EXPECT_EQ(kvoAnnotItemIsKnown(box), 1);
  // The GoTo item's rectangle edges are put in order; its label is the title.
  KVOAnnotItem* go = box->next->next->next->next;
  EXPECT_STREQ(go->label, "to three");
  EXPECT_LT(go->rect.left, go->rect.right);
  EXPECT_EQ(kvoDocFindAnnotItem(doc, go->annot), go);
  kvoDocFree(doc);
}

// The link editor takes GoTo, URI and Launch links and image boxes; a link to another file
// is not one it edits.
TEST_F(AnnotItemTest, EditableLinksAreTheOnesTheLinkEditorTakes) {
  KVODoc* doc = kvoDocOpen(r, kLinks.c_str(), 0);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  std::vector<std::string> got;
  for (KVOAnnotItem* i = kvoDocBuildAnnotItems(doc); i && i->kind; i = i->next) {
    const char* action = kvoAnnotItemGetAction(i);
    got.push_back(std::string(action ? action : "box") + (ipAnnotIsEditableLink(i) ? " yes" : " no"));
  }
  std::vector<std::string> want = {"box yes", "GoToR no", "Launch yes", "GoTo yes",
                                   "GoTo yes", "URI yes",  "URI yes",    "URI yes"};
  EXPECT_EQ(got, want);
  EXPECT_FALSE(ipAnnotIsEditableLink(nullptr));
  kvoDocFree(doc);
}

TEST_F(AnnotItemTest, LinkSourcesTargetsAndDestinations) {
  KVODoc* doc = kvoDocOpen(r, kLinks.c_str(), 0);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  ASSERT_EQ(kvoDocLoadLinks(doc), 0);
  std::vector<std::string> got;
  HyperSrc* goTo = nullptr;
  for (HyperSrc* s = doc->hyperSrc[0]; s; s = s->next) {
    got.push_back(std::to_string(s->kind) + " " + (s->target ? s->target : "-") + (s->dest ? " dest" : ""));
    if (s->kind == KVO_LINKSRC_GOTO && s->dest) goTo = s;
  }
  // The head is the link gathered last; a Launch without a file is dropped; a URI without
  // "://" gets "http://", mailto: and other schemes stay; a GoTo to a page outside the page
  // tree has no destination.
  std::vector<std::string> want = {"4 http://example.org/a", "4 mailto:x@example.org", "4 ftp://example.org/f",
                                   "2 - dest",               "2 -",                    "3 other.pdf"};
  EXPECT_EQ(got, want);
  EXPECT_EQ(doc->hyperlinkCount, 6);
  ASSERT_NE(goTo, nullptr);
  EXPECT_EQ(goTo->targetPage, 2);
  EXPECT_EQ(goTo->dest->kind, 2);
  EXPECT_EQ(static_cast<HyperDestEntry*>(doc->hyperDest[2]), goTo->dest);
  IPDict* goToAnnot = goTo->annot;
  KVOAnnotItem* item = kvoDocFindAnnotItem(doc, goToAnnot);
  EXPECT_EQ(kvoAnnotItemDestKind(doc, item), 2);
  EXPECT_EQ(kvoDocGetLinkAnnot(doc, 0, 3), item);
  EXPECT_EQ(kvoDocGetLinkAnnot(doc, 0, 6), nullptr);
  EXPECT_EQ(kvoDocGetLinkAnnot(doc, 7, 0), nullptr);
  // A second load does nothing; a page can be freed and gathered again.
  ASSERT_EQ(kvoDocLoadLinks(doc), 0);
  EXPECT_EQ(doc->hyperlinkCount, 6);
  kvoDocFreePageLinks(doc, 0);
  EXPECT_EQ(doc->hyperSrc[0], nullptr);
  ASSERT_EQ(kvoDocLoadPageLinks(doc, 0), 0);
  int n = 0;
  for (HyperSrc* s = doc->hyperSrc[0]; s; s = s->next) n++;
  EXPECT_EQ(n, 6);
  kvoDocRemoveLink(doc, 0, goToAnnot);
  EXPECT_NE(kvoDocGetLinkAnnot(doc, 0, 3), item);
  EXPECT_EQ(kvoDocGetLinkAnnot(doc, 0, 5), nullptr);
  kvoDocFree(doc);
}

// A deleted link annotation takes every link source of it from the page (a page's list can
// hold it more than once) and leaves the others; its item leaves the document's list unfreed.
TEST_F(AnnotItemTest, ADeletedLinkLeavesThePagesSourcesAndTheItemList) {
  KVODoc* doc = kvoDocOpen(r, kLinks.c_str(), 0);
  ASSERT_NE(doc, nullptr) << kvoErrorMessage();
  ASSERT_EQ(kvoDocLoadLinks(doc), 0);
  auto count = [doc](IPDict* annot) {
    int n = 0;
    for (HyperSrc* s = doc->hyperSrc[0]; s; s = s->next) n += !annot || s->annot == annot;
    return n;
  };
  ASSERT_EQ(count(nullptr), 6);
  IPDict* annot = doc->hyperSrc[0]->next->annot;
  HyperSrc* twin = kvoLinkCreate(doc, 0, annot);
  ASSERT_NE(twin, nullptr);
  twin->next = doc->hyperSrc[0];
  doc->hyperSrc[0] = twin;
  ASSERT_EQ(count(annot), 2);
  kvoDocRemoveLinkAnnot(doc, 0, annot);
  EXPECT_EQ(count(annot), 0);
  EXPECT_EQ(count(nullptr), 5);
  kvoDocRemoveLinkAnnot(doc, 9, annot);  // a page outside the document: nothing

  KVOAnnotItem* item = kvoDocFindAnnotItem(doc, annot);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(kvoDocUnlinkAnnotItem(doc, item), 1);
  EXPECT_EQ(kvoDocUnlinkAnnotItem(doc, item), 0) << "no longer listed";
  for (KVOAnnotItem* i = doc->annotItems; i && i->kind; i = i->next) EXPECT_NE(i, item);
  kvoAnnotItemFreeOne(item);
  kvoDocFree(doc);
}

TEST_F(AnnotItemTest, FormDataTempFileGoesWithTheDocument) {
  KVODoc* doc = kvoDocOpen(r, kLinks.c_str(), 0);
  ASSERT_NE(doc, nullptr);
  char* path = kvoDocFormDataToTempFile(kvoDocGetIPDoc(doc), nullptr, 0);
  ASSERT_NE(path, nullptr) << kvoErrorMessage();
  std::string name = path;
  free(path);
  EXPECT_EQ(tarvotest::readFile(name).rfind("%FDF", 0), 0u);
  kvoDocFree(doc);
  EXPECT_NE(access(name.c_str(), F_OK), 0);
}

TEST_F(AnnotItemTest, FullPageZoneAndInstanceCropBoxes) {
  KVORect crop = {700, 50, 100, 550};
  ASSERT_EQ(runwayAddCropBox(r, 1, &crop), 0);
  uint32_t features = kvoDefaultDocFlags | KVO_FEATURE_FULL_PAGE_ZONE;
  for (int round = 0; round < 2; round++) {  // the second document finds the crop box intact
    KVODoc* doc = kvoDocOpen(r, kLinks.c_str(), features);
    ASSERT_NE(doc, nullptr) << kvoErrorMessage();
    for (int32_t page = 0; page < 7; page++) {
      KVORect rect;
      KVOAnnotItem* box = kvoAnnotItemsFind(doc->annotItems, KVO_ANNOT_IMAGE_BOX, page, page, &rect, nullptr);
      ASSERT_NE(box, nullptr) << page;
      if (page != 4 && page != 5 && page != 6) EXPECT_FLOAT_EQ(rect.right, 612) << page;
    }
    KVORect rect;
    EXPECT_NE(kvoAnnotItemsFind(doc->annotItems, KVO_ANNOT_CROP_BOX, 1, 1, &rect, nullptr), nullptr);
    EXPECT_FLOAT_EQ(rect.top, 700);
    kvoDocFree(doc);
  }
  ASSERT_NE(r->annotItems, nullptr);
  EXPECT_EQ(r->annotItems->next, nullptr);
  // Freeing the crop boxes keeps the instance's other items.
  KVOAnnotItem* zone = kvoAnnotItemCreate(KVO_ANNOT_ZONE_BOX, &crop, 0, 0);
  ASSERT_NE(zone, nullptr);
  r->annotItems->next = zone;
  ASSERT_EQ(runwayAddCropBox(r, 2, &crop), 0);
  runwayFreeCropBoxes(r);
  EXPECT_EQ(r->annotItems, zone);
  EXPECT_EQ(zone->next, nullptr);
}

TEST_F(AnnotItemTest, ItemsFromTextAndListOperations) {
  KVORect rect = {500, 100, 72, 300};  // Runway order: top, bottom, left, right
  KVOAnnotItem* bad = kvoAnnotItemFromText("Kestu Foo Box", "1", &rect);
  EXPECT_EQ(bad, nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_FORMAT);
  EXPECT_STREQ(kvoErrorMessage(), "Unknown annotation type 'Kestu Foo Box'");
  EXPECT_EQ(kvoAnnotItemFromText(KVO_ANNOT_TABLE_BOX, "x-y", &rect), nullptr);
  EXPECT_EQ(kvoAnnotItemAlter(nullptr, "1", nullptr), KVO_ERR_NOT_EXIST);
  EXPECT_STREQ(kvoErrorMessage(), "not a valid annot fit for alteration.");

  KVOAnnotItem* a = kvoAnnotItemFromText(KVO_ANNOT_TABLE_BOX, "2-3", &rect);
  KVOAnnotItem* b = kvoAnnotItemFromText("URI", "1", &rect);
  ASSERT_TRUE(a && b);
  EXPECT_FLOAT_EQ(a->rect.left, 72);
  EXPECT_FLOAT_EQ(a->rect.bottom, 100);
  KVORect back;
  kvoAnnotGetInfo(a, nullptr, &back, nullptr, nullptr);
  EXPECT_FLOAT_EQ(back.left, rect.left);
  EXPECT_FLOAT_EQ(back.bottom, rect.bottom);
  EXPECT_STREQ(kvoAnnotItemGetAction(b), "URI");
  EXPECT_EQ(kvoAnnotItemAlter(a, "4", nullptr), 0);
  EXPECT_EQ(kvoAnnotItemGetPage(a), 3);
  EXPECT_EQ(kvoAnnotItemAlter(a, "z", nullptr), KVO_ERR_SYNTAX);
  EXPECT_EQ(kvoAnnotItemGetPage(a), 3);
  std::string longLabel(150, 'x');
  kvoAnnotItemSetLabel(a, longLabel.c_str());
  EXPECT_EQ(strlen(a->label), 99u);

  // A list joined to another: the walk passes the join item, freeing stops at it.
  KVOAnnotItem* other = kvoAnnotItemCreate(KVO_ANNOT_CROP_BOX, &rect, 0, 0);
  KVOAnnotItem* list = kvoAnnotItemsPush(kvoAnnotItemsPush(nullptr, a), b);
  list = kvoAnnotItemsJoin(list, other);
  EXPECT_EQ(kvoAnnotItemNext(kvoAnnotItemNext(list)), other);
  EXPECT_EQ(kvoAnnotItemsFind(list, KVO_ANNOT_CROP_BOX, 0, 0, nullptr, nullptr), other);
  list = kvoAnnotItemsRemove(list, b);
  EXPECT_EQ(list, a);
  kvoAnnotItemFreeOne(b);
  kvoAnnotItemsFree(list);
  EXPECT_EQ(other->next, nullptr);  // still alive (the leak check frees nothing twice)
  kvoAnnotItemsFree(other);
}

TEST_F(AnnotItemTest, WrittenBoxIsReadBackAfterSaving) {
  tarvotest::TempDir dir;
  std::string out = dir.file("boxes.pdf");
  KVODoc* doc = kvoDocOpen(r, kLinks.c_str(), 0);
  ASSERT_NE(doc, nullptr);
  KVORect rect = {400, 200, 50, 250};
  KVOAnnotItem* item = kvoAnnotItemFromText(KVO_ANNOT_IMAGE_BOX, "1-3", &rect);
  ASSERT_NE(item, nullptr);
  kvoAnnotItemSetLabel(item, "figure");
  ASSERT_EQ(kvoDocWriteAnnotItem(doc, item), 0) << kvoErrorMessage();
  EXPECT_NE(item->annot, nullptr);
  EXPECT_EQ(kvoDocBuildAnnotItems(doc), item);  // now the head of the document's list
  ASSERT_EQ(ipDocSave(out.c_str(), kvoDocGetIPDoc(doc), 0, 0, 0, 0, 0), 0) << kvoErrorMessage();
  kvoDocFree(doc);

  doc = kvoDocOpen(r, out.c_str(), 0);
  ASSERT_NE(doc, nullptr);
  KVORect found;
  KVOAnnotItem* again = kvoAnnotItemsFind(doc->annotItems, KVO_ANNOT_IMAGE_BOX, 0, 2, &found, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->label, "figure");
  EXPECT_FLOAT_EQ(found.left, 50);
  EXPECT_FLOAT_EQ(found.top, 400);
  kvoDocFree(doc);
  if (tarvotest::haveProgram("qpdf")) {
    auto check = tarvotest::runProgram({"qpdf", "--check", out});
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

}  // namespace
