// Marked content while a page is parsed: BMC, BDC, EMC, MP and DP, the optional-content
// stack that gives new objects their layer, the program's private tags (locks, redactions,
// object groups on pages whose private structure is trusted, layout markers) and the pending
// text properties they leave for the next text object.
#pragma once
#include <cstdint>

struct IPParseContext;
struct IPDict;
struct IPVis;

// Pending properties the next text object takes (and clears).
struct IPMarkedPending {
  uint16_t flags;
  uint16_t lineBreaks;
  uint16_t tabs;
  float fontSize;
  uint16_t changeId;
};

// Most nested optional-content sections and private groups.
constexpr int IP_OC_STACK = 100;
constexpr int IP_PRIVATE_GROUPS = 256;

// Clears the marked-content state of the context before a page is parsed.
void ipMarkedReset(IPParseContext* ctx);
// 1 when the dictionary is an optional-content group or membership dictionary (pushed when
// the stack has room and it is not already on it), 0 otherwise.
int ipPushOptionalContent(IPParseContext* ctx, IPDict* dict);
// The layer new objects take: the innermost optional-content dictionary, or null.
IPDict* ipMarkedCurrentLayer(IPParseContext* ctx);
// Whether the parse is inside a KestuLock / Redact section.
void ipMarkedGetState(IPParseContext* ctx, int* locked, int* redacted);
IPMarkedPending* ipMarkedPending(IPParseContext* ctx);
// Whether a BDC property dictionary marks a change-identifier span of the program's own (no
// object is made for it or its EMC): with a tag, the tag is Span or KestuSpan and the
// dictionary holds only an integer CI; without one, its TagName (if any) is Span or KestuSpan,
// it holds an integer CI and exactly three entries when it has a PageNo, else one.
int ipContentIsPrivateSpan(const struct IPObj* tag, const IPDict* dict);
// Closes the open groups at the top of the page's group stack that were opened at a saved-state
// depth of at least depth, stopping at an open private object group (kind 6).
void ipPageCloseGroupsToDepth(struct IPPage* page, int32_t depth);
// The keyword handlers.
int ipOpBMC(IPParseContext* ctx);
int ipOpBDC(IPParseContext* ctx);
int ipOpEMC(IPParseContext* ctx);
int ipOpMP(IPParseContext* ctx);
int ipOpDP(IPParseContext* ctx);
