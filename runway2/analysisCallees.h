// Stages of page analysis that story building and classification call and that other
// analysis modules provide (galleys and chains, lines, ruling lines, word order, zones,
// pro formas). They are referenced weakly: a program that does not link the providing module
// gets a null function, and the callers then take the answer that changes nothing (no chain,
// no rule between, no words, nothing found). Once every provider is part of the library this
// header gives way to the providers' own headers.
#pragma once
#include <cstdint>

#include "global/ichar.h"
#include "global/kvoGeom.h"

struct DItemBlock;
struct DItemGalley;
struct GalleyInfo;
struct KVOAnnotItem;
struct KVOPage;
struct PageLine;
struct ProForma;

#define TARVO_WEAK __attribute__((weak))

// galley chains
int identifyGalleyChains(KVOPage* page) TARVO_WEAK;
bool galleysMayChain(DItemGalley* a, DItemGalley* b) TARVO_WEAK;
bool galleyCanChain(DItemGalley* a, DItemGalley* b, int32_t* kind) TARVO_WEAK;
bool galleyChainable(DItemGalley* g) TARVO_WEAK;
bool chainIsCircular(DItemGalley* g) TARVO_WEAK;
void galleysClearVisited(KVOPage* page) TARVO_WEAK;
DItemGalley** galleysInStrip(KVOPage* page, int32_t zone, float x, int32_t* count) TARVO_WEAK;
DItemGalley** galleysInRect(KVOPage* page, const KVORect* rect, int32_t* count) TARVO_WEAK;
// galley measures
int32_t galleyWords(const DItemGalley* g) TARVO_WEAK;
int32_t galleyChainWords(const DItemGalley* g) TARVO_WEAK;
int32_t galleyLines(const DItemGalley* g) TARVO_WEAK;
const char* galleyFont(const DItemGalley* g, float* size) TARVO_WEAK;
const char* galleyChainFont(const DItemGalley* g, float* size) TARVO_WEAK;
int galleyLineRelation(DItemGalley* a, DItemGalley* b) TARVO_WEAK;
bool galleysSameColumn(DItemGalley* a, DItemGalley* b) TARVO_WEAK;
int galleyStart(KVOPage* page, GalleyInfo* info, DItemBlock* block) TARVO_WEAK;
// lines, ruling lines, words, zones
float lineModalFontSize(const PageLine* line) TARVO_WEAK;
istr lineBuildText(PageLine* line) TARVO_WEAK;
bool rulesBetween(KVOPage* page, KVOPoint a, KVOPoint b, int* fromPage) TARVO_WEAK;
bool ruleAcross(KVOPage* page, KVOPoint a, KVOPoint b) TARVO_WEAK;
int32_t zoneIdOfRect(KVOPage* page, const KVORect* rect) TARVO_WEAK;
// private annotation items of the document
KVOAnnotItem* kvoAnnotItemsFind(KVOAnnotItem* list, const char* kind, int32_t firstPage, int32_t lastPage,
                                KVORect* rect, uint32_t* flags) TARVO_WEAK;
KVOAnnotItem* kvoAnnotItemNext(KVOAnnotItem* item) TARVO_WEAK;
// pro formas
bool proFormaHasEntity(const ProForma* proForma, int32_t entity) TARVO_WEAK;
