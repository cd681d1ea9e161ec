// ipdtool sign: signs the document and saves it to OUT, then prints
//   signed: FIELD [0 A B C]
// with the signature field's name and the ByteRange of the signature as saved.
//   ipdtool sign [--password PW] (--p12 F --pass P | --pkcs11 MODULE --key URI --pin N --cert PEM)
//                [--field NAME | --new PAGE L,B,R,T] [--appearance PDF] [--append] IN OUT
// The identity is a PKCS#12 file with its password, or a key kept in a PKCS#11 token (the
// module's library, the key's pkcs11: URI, the token's PIN) with its certificate (and chain)
// in a PEM file. A password or PIN given as "-" is read from the first line of stdin; without
// --pass or --pin, TARVO_SIGN_PASS or TARVO_SIGN_PIN is used. Neither is ever printed.
// --field signs the unsigned signature field of that name, --new places a new one on PAGE
// (from 1), and without either the first unsigned signature field is signed. --appearance
// draws page 1 of the PDF into the field. --append saves an appended update (earlier
// signatures keep their bytes); a document that already has signatures is always updated so.
// Exit 0; 2 with one line on stderr (bad identity, no such field, save failed; OUT untouched).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "global/kvoError.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdigsig.h"
#include "ipd/ipdoc.h"
#include "ipd/ipdocinfo.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipformadd.h"
#include "ipd/ippage.h"
#include "platform/pkcs11.h"
#include "tests/tools/ipdtool.h"
#include "tests/tools/ipdtool_forms.h"

namespace {

// The secret of an option: its value, "-" for a line of stdin, or the environment variable.
std::string secret(const ipdtool::CommandLine& line, const char* option, const char* variable) {
  const char* v = line.value(option);
  if (!v) v = getenv(variable);
  if (!v) return std::string();
  if (strcmp(v, "-") != 0) return v;
  char buffer[1024] = "";
  if (!fgets(buffer, sizeof buffer, stdin)) return std::string();
  std::string s = buffer;
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

bool isUnsignedSignature(IPAcroForm* r) {
  IPDict* w = r ? ipAcroFormGetWidgetDict(r) : nullptr;
  if (!w) return false;
  const char* ft = ipdm::nameOf(w, "FT");
  if (!ft && r->field) ft = ipdm::nameOf(r->field, "FT");
  kvoClearError();
  if (!ft || strcmp(ft, "Sig") != 0) return false;
  bool hasValue = ipdm::probeQuiet(w, "V") || (r->field && ipdm::probeQuiet(r->field, "V"));
  kvoClearError();
  return !hasValue;
}

// "[0 A B C]" of the named field's signature in the saved file, "" when it is not found.
std::string savedByteRange(const char* path, const std::string& name) {
  IPDoc* doc = ipdtool::openDocument(path, nullptr);
  if (!doc) return std::string();
  std::string out;
  ipDocSignatureFields fields(doc);
  for (int32_t i = 0; i < fields.getCount(); i++) {
    const ipDocSignatureField* f = fields.getNth(i);
    if (!f->isSigned() || f->getFieldName() != name) continue;
    IPObj* br = ipdm::probeQuiet(f->value, "ByteRange");
    if (br && br->type == IP_ARRAY) {
      out = "[";
      for (int32_t k = 0; k < ipArrayGetCount(br->u.array); k++) {
        IPObj* n = ipArrayGet(br->u.array, k);
        out += (k ? " " : "") + std::to_string(n && n->type == IP_INT ? n->u.i : 0);
      }
      out += "]";
    }
  }
  kvoClearError();
  ipDocFree(doc);
  return out;
}

int fail(IPDoc* doc, std::vector<IPPage*>& pages, const std::string& message, bool engineError) {
  if (engineError)
    ipdtool::printError(("sign: " + message).c_str());
  else
    fprintf(stderr, "ipdtool: sign: %s\n", message.c_str());
  for (IPPage* p : pages) ipPageRelease(p);
  ipDocFree(doc);
  ipdtool::engineEnd();
  return 2;
}

int run(int argc, char** argv) {
  ipdtool::CommandLine line;
  if (!ipdtool::parseCommandLine(argc, argv, 2,
                                 {{"password", 1}, {"p12", 1}, {"pass", 1}, {"pkcs11", 1}, {"key", 1}, {"pin", 1},
                                  {"cert", 1}, {"field", 1}, {"new", 2}, {"appearance", 1}, {"append", 0}},
                                 &line))
    return 2;
  bool p12 = line.has("p12"), token = line.has("pkcs11");
  if (line.operands.size() != 2 || p12 == token || (token && (!line.has("key") || !line.has("cert"))) ||
      (line.has("field") && line.has("new"))) {
    fprintf(stderr,
            "ipdtool: sign: usage: ipdtool sign [--password PW] (--p12 F --pass P | --pkcs11 MODULE --key URI --pin N "
            "--cert PEM) [--field NAME | --new PAGE L,B,R,T] [--appearance PDF] [--append] IN OUT\n");
    return 2;
  }
  int32_t newPage = -1;
  KVORect newRect{};
  if (const ipdtool::Option* o = line.last("new")) {
    float v[4];
    newPage = atoi(o->values[0]) - 1;
    if (newPage < 0 || sscanf(o->values[1], "%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3]) != 4) {
      fprintf(stderr, "ipdtool: sign: --new: want PAGE L,B,R,T\n");
      return 2;
    }
    newRect.left = v[0];
    newRect.bottom = v[1];
    newRect.right = v[2];
    newRect.top = v[3];
  }
  const char* out = line.operands[1];
  if (!ipdtool::outputFolderExists("sign", out)) return 2;
  if (ipdtool::engineStart()) return 2;
  std::vector<IPPage*> pages;
  IPDoc* doc = ipdtool::openDocument(line.operands[0], line.value("password"));
  if (!doc) {
    ipdtool::engineEnd();
    return 2;
  }

  ipDigitalSig* identity = nullptr;
  if (p12) {
    std::string pass = secret(line, "pass", "TARVO_SIGN_PASS");
    identity = new ipDigitalSigPfx(line.value("p12"), pass.c_str());
  } else {
    std::string pin = secret(line, "pin", "TARVO_SIGN_PIN");
    identity = new ipDigitalSigPkcs11(line.value("pkcs11"), line.value("key"), pin.c_str(), line.value("cert"));
  }
  if (identity->status != 0) {
    delete identity;
    return fail(doc, pages, "identity", true);
  }
  ipDocSetDigitalSig(doc, identity);
  if (line.has("append") || ipDocHasSignatures(doc, nullptr)) ipDocSetSignedSave(doc, 1);

  int32_t count = ipDocGetPageCount(doc);
  const char* appearance = line.value("appearance", "");
  std::string fieldName;
  if (newPage >= 0) {
    // Only the page that takes the field is loaded.
    if (newPage >= count)
      return fail(doc, pages, "--new: page " + std::to_string(newPage + 1) + ": the document has " +
                                  std::to_string(count) + " pages",
                  false);
    IPPage* page = ipDocGetPage(doc, newPage);
    if (!page) return fail(doc, pages, "--new", true);
    pages.push_back(page);
    FieldProperties props;
    ipFieldPropertiesInit(&props);
    snprintf(props.appearanceFile, sizeof props.appearanceFile, "%s", appearance);
    IPAcroForm* r = ipAcroFormAddField(page, &props, IP_ADD_SIGNATURE, &newRect, nullptr);
    if (!r) return fail(doc, pages, "--new", true);
    fieldName = ipdtool::fieldNameText(r);
  } else {
    for (int32_t i = 0; i < count; i++)
      if (IPPage* p = ipDocGetPage(doc, i)) pages.push_back(p);
    const char* wanted = line.value("field");
    IPAcroForm* found = nullptr;
    IPPage* foundPage = nullptr;
    for (IPPage* page : pages) {
      for (IPAcroForm* r = ipPageGetAcroFormList(page); r && !found; r = ipAcroFormGetNext(r)) {
        if (wanted && ipdtool::fieldNameText(r) != wanted) continue;
        if (!isUnsignedSignature(r)) continue;
        found = r;
        foundPage = page;
      }
      if (found) break;
    }
    if (!found)
      return fail(doc, pages,
                  wanted ? std::string(wanted) + ": no unsigned signature field of that name"
                         : std::string("no unsigned signature field (use --new)"),
                  false);
    IPDict* form = ipDocGetOrCreateAcroForm(doc);
    if (!form || ipDocAddSignatureValue(doc, foundPage, ipAcroFormGetWidgetDict(found), &found->rect, form, appearance))
      return fail(doc, pages, ipdtool::fieldNameText(found), true);
    ipPageSetModified(foundPage);
    fieldName = ipdtool::fieldNameText(found);
  }
  if (ipdtool::saveDocument(doc, out, pages) != 0) {
    ipDocFree(doc);
    ipdtool::engineEnd();
    return 2;
  }
  ipDocFree(doc);
  std::string range = savedByteRange(out, fieldName);
  printf("signed: %s %s\n", ipdtool::escapeField(fieldName).c_str(), range.c_str());
  ipdtool::engineEnd();
  return range.empty() ? 2 : 0;
}

}  // namespace

IPDTOOL_COMMAND("sign", run,
                "ipdtool sign [--password PW] (--p12 F --pass P | --pkcs11 MODULE --key URI --pin N --cert PEM)\n"
                "               [--field NAME | --new PAGE L,B,R,T] [--appearance PDF] [--append] IN OUT   signs and\n"
                "               saves: signed: FIELD [0 A B C]");
