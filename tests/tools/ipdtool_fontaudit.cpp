// ipdtool fontaudit: the font audit of a document against the characters of a character-set
// PDF's first page, one line per reported font name:
//   NAME missing U+XXXX...|- emb yes|no|partly tounicode yes|no manytoone yes|no disk yes|no
// --styles adds " styles R B I BI" (installed variants, 1/0); --tokens audits the fonts of the
// text between the tokens (each found text first as "text TEXT fonts A, B"); --report writes
// the HTML report; --fix embeds the required characters of installed fonts through resource
// pages, saves OUT and audits again ("fixed yes|no", then the new lines).
//   ipdtool fontaudit IN CHARSET [--styles] [--tokens START END] [--report OUT.html]
//                    [--fix TEMPLATE OUT] [--password PW]
// Exit 0 without findings, 3 with findings (after --fix: of the second audit), 2 with one line
// on failure.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "global/icharconv.h"
#include "global/kvoError.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfontfix.h"
#include "ipd/iprespage.h"
#include "ipd/ipsettings.h"
#include "platform/fontfolders.h"
#include "runway2/kvoFontAudit.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_kvodoc.h"

namespace {

void printRecords(const IPFontAudit* audit, int32_t count, bool styles) {
  for (int32_t i = 0; audit && i < count; i++) {
    const IPFontAudit& r = audit[i];
    std::string line = std::string(r.name) + " missing";
    if (r.missingCount <= 0) line += " -";
    for (int32_t k = 0; k < r.missingCount; k++) {
      char u[12];
      snprintf(u, sizeof u, " U+%04X", r.missing[k]);
      line += u;
    }
    line += " emb ";
    line += r.unembeddedCount == 0 ? "yes" : r.unembeddedCount >= r.fontCount ? "no" : "partly";
    line += std::string(" tounicode ") + (r.noToUnicodeCount ? "no" : "yes");
    line += std::string(" manytoone ") + (r.manyToOneCount ? "yes" : "no");
    line += std::string(" disk ") + (r.onDisk ? "yes" : "no");
    if (styles) {
      char s[48];
      snprintf(s, sizeof s, " styles %d %d %d %d", r.hasRegular, r.hasBold, r.hasItalic, r.hasBoldItalic);
      line += s;
    }
    printf("%s\n", line.c_str());
  }
}

struct Audit {
  IPTokenCheckResult* tokens = nullptr;
  IPFontAudit* audit = nullptr;
  int32_t count = 0;
  ~Audit() { reset(); }
  void reset() {
    ipTokenCheckResultFree(tokens);
    tokens = nullptr;
    if (audit) ipFontAuditFree(audit, count);
    audit = nullptr;
    count = 0;
  }
  const IPFontAudit* records() const { return tokens ? tokens->audit : audit; }
  int32_t records(int32_t) const { return tokens ? tokens->auditCount : count; }
};

// Runs the audit; false after printing the error.
bool runAudit(ipdtool::RunwaySession& rd, const ipdtool::CommandLine& cl, const char* charSet, Audit* a) {
  a->reset();
  int error = 0;
  const bool styles = cl.has("styles");
  if (const ipdtool::Option* t = cl.last("tokens")) {
    a->tokens = kvoDocCheckTokFieldFonts(rd.doc, t->values[0], t->values[1], 0, charSet, styles, &error);
  } else {
    a->audit = ipDocCheckFontsCharSets(kvoDocGetIPDoc(rd.doc), &a->count, charSet, nullptr, 0, styles, &error);
  }
  if (error) {
    ipdtool::printError("fontaudit");
    return false;
  }
  return true;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine cl;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"styles", 0}, {"tokens", 2}, {"report", 1}, {"fix", 2}, {"password", 1}}, &cl) ||
      cl.operands.size() != 2) {
    fprintf(stderr,
            "ipdtool: fontaudit: usage: ipdtool fontaudit IN CHARSET [--styles] [--tokens START END] "
            "[--report OUT.html] [--fix TEMPLATE OUT]\n");
    return 2;
  }
  const char* report = cl.value("report");
  const ipdtool::Option* fix = cl.last("fix");
  if (report && !ipdtool::outputFolderExists("fontaudit", report)) return 2;
  if (fix && !ipdtool::outputFolderExists("fontaudit", fix->values[1])) return 2;
  if (ipdtool::engineStart()) return 2;
  // The installed fonts are the system's (through the cache file).
  ipdtool::useSystemFonts();
  int status = 0;
  {
    ipdtool::RunwaySession rd;
    Audit a;
    const char* charSet = cl.operands[1];
    const bool styles = cl.has("styles");
    if (!rd.open(cl.operands[0], cl.value("password")) || !runAudit(rd, cl, charSet, &a)) {
      status = 2;
    } else {
      for (int32_t i = 0; a.tokens && i < a.tokens->textInfoCount; i++) {
        char* text = istrtoUTF8Alloc(a.tokens->textInfo[i].text);
        std::string fonts;
        for (int32_t k = 0; k < a.tokens->textInfo[i].fontCount; k++)
          fonts += (k ? ", " : "") + std::string(a.tokens->textInfo[i].fonts[k]);
        printf("text %s fonts %s\n", text ? text : "", fonts.c_str());
        free(text);
      }
      printRecords(a.records(), a.records(0), styles);
      if (report) {
        FILE* f = ipFontReportBegin(report, cl.operands[0]);
        if (!f) {
          ipdtool::printError(report);
          status = 2;
        } else {
          ipFontReportWrite(a.records(), a.records(0), f, a.tokens ? a.tokens->textInfo : nullptr,
                            a.tokens ? a.tokens->textInfoCount : 0, nullptr, 0, styles, nullptr, 0);
          ipFontReportEnd(f);
        }
      }
      if (!status && fix) {
        IPDoc* doc = kvoDocGetIPDoc(rd.doc);
        int fixed = 0;
        const IPResPageSaveOptions options{0, 0, 0, 0, 1};
        if (ipDocPerformFontFixes(doc, a.audit ? a.audit : a.tokens ? a.tokens->audit : nullptr, a.records(0), charSet,
                                  fix->values[0], &fixed, &options) != 0) {
          ipdtool::printError("fontaudit: fix");
          status = 2;
        } else {
          printf("fixed %s\n", fixed ? "yes" : "no");
          if (ipdtool::saveDocument(doc, fix->values[1], {}) != 0 || !runAudit(rd, cl, charSet, &a)) {
            status = 2;
          } else {
            printRecords(a.records(), a.records(0), styles);
          }
        }
      }
      if (!status && a.records(0) > 0) status = 3;
    }
  }
  ipdtool::engineEnd();
  return status;
}

}  // namespace

IPDTOOL_COMMAND("fontaudit", run,
                "ipdtool fontaudit IN CHARSET [--styles] [--tokens START END] [--report OUT.html] [--fix TEMPLATE OUT]   "
                "font audit against a character set");
