// Structure tags: reads the logical structure tree of a tagged document (the Catalog's
// StructTreeRoot, its ParentTree, RoleMap and ClassMap) for the rest of the engine: the
// catalogue of tag names used in the document, the structure element of a marked-content
// sequence (by StructParents and MCID), the enclosing element of a tag name (role-mapped and
// class-mapped names included), the table, row and cell around a piece of text, and
// attributes by owner. Never writes the tree. A file's tree can link an element back to an
// ancestor (K or P): walks keep the elements met and stop at one met before. An element with
// kids but no readable tag name makes the document open without tag information. One thread per
// document.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPDict;
struct IPPage;
struct IPObj;

// Attribute dictionaries gathered per lookup (by A or by C).
constexpr int32_t IP_TAG_MAX_ATTRIBUTES = 50;
// Levels of the structure tree the catalogue build descends.
constexpr int32_t IP_TAG_MAX_DEPTH = 512;

// Reads the tag information at open (after the page tree). 0 or the error.
int ipDocLoadTags(IPDoc* doc);
void ipDocFreeTags(IPDoc* doc);
// 1 when the document was opened with a structure tree.
int ipDocHasTags(IPDoc* doc);
// New array (tag "Tag Catalogue Array", caller frees the array only) of the tag names in key
// order, count in *count; null with count 0 and no error when there are none.
const char** ipDocGetTagCatalogue(IPDoc* doc, int32_t* count);
// The tag name of a structure node: a name is itself; a dictionary's TagName, else its S (when
// Type is absent or StructElem). Null with 34 "Type missing from Structural Element" or 35
// "Invalid tag".
const char* ipTagGetName(const IPObj* node);
// The RoleMap entry of the name when it is a name, else null.
const char* ipTagRoleMap(IPDoc* doc, const char* name);
// The ClassMap entry of the class when it is a dictionary, else null.
IPDict* ipTagClassMap(IPDoc* doc, const char* className);
// The K array's count (1 for a single K); -1 with 35 "TagElem has no children".
int32_t ipTagGetKidCount(const IPObj* node);
// Item i of K (a reference resolved); null with 19 "TagElem has only 1 child" for i > 0 of a
// single K, or 35 without K.
IPObj* ipTagGetKid(const IPObj* node, int32_t i);
int32_t ipDocGetTagRootKidCount(IPDoc* doc);
IPObj* ipDocGetTagRootKid(IPDoc* doc, int32_t i);
// A dictionary's MCID (-1 when absent); an integer node is itself; else 35 and -1.
int32_t ipTagLeafGetMCID(const IPObj* node);
// StructParents of the innermost form being read that has one (forms[count - 1] innermost),
// else of the page dictionary; -1 when none.
int32_t ipPageGetStructParents(IPPage* page, IPDict* const* forms, int32_t formCount);
// The structure element of (StructParents key, MCID); null with 3 "Document has not
// StructTreeRoot" or 3 "MCID %d missing in structParent %d".
IPDict* ipTagFindByMCID(IPDoc* doc, int32_t structParents, int32_t mcid);
// Stores StructDef (in-memory) on a marked-content property dictionary that has an MCID.
void ipTagAttachStructDef(IPPage* page, IPDict* const* forms, int32_t formCount, IPDict* props);
IPDict* ipTagGetStructDef(IPDict* dict);
// The nearest enclosing element whose tag (or role-mapped or class-mapped tag) is `wanted`.
IPDict* ipTagFindAncestor(IPDoc* doc, IPDict* node, const char* wanted);
// 1 when the node lies in a TD inside a TR inside a Table (found ones stored either way).
int ipTagFindTableCell(IPDoc* doc, IPDict* node, IPDict** table, IPDict** row, IPDict** cell);
// The value of key of the first attribute dictionary of the owner (A, then C through ClassMap).
IPObj* ipTagGetAttribute(IPDict* element, const char* owner, const char* key);
