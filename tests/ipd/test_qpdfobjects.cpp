// The scanner and interpreter against qpdf on real files: qpdf rewrites corpus files in QDF
// form (every object as plain text) and describes every object as JSON; the engine interprets
// the non-stream objects and its values must match qpdf's item by item (names and strings by
// their bytes, numbers within 1e-4, references, arrays and dictionaries).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ipd/ipfarray.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipdtest.h"

namespace {

// Writes two lowercase digits per byte, high half first, so the bytes 0x4e 0x0a become "4e0a".
// Names and strings pass through here so that quotes, control characters and bytes above 127
// cannot break the JSON they are put in.
std::string hex(const uint8_t* b, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; i++) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

// Appends one value to out, calling itself for the members of arrays and dictionaries. References
// are printed and not followed, so objects that refer to each other cause no loop. JSON has no
// names or references, so a tag tells them from strings: the name /A becomes "n:41", the string
// (A) "s:41" and 4 0 R "r:4 0".
void toJson(const IPObj* v, std::string& out, int depth) {
  // The top value has depth 0, so members nested deeper than 64 levels print as null, which bounds
  // the recursion.
  if (!v || depth > 64) {
    out += "null";
    return;
  }
  char buf[64];
  switch (v->type) {
    case IP_NULL:
      out += "null";
      break;
    case IP_BOOL:
      out += v->u.i ? "true" : "false";
      break;
    case IP_INT:
      snprintf(buf, sizeof(buf), "%d", v->u.i);
      out += buf;
      break;
    case IP_REAL:
      snprintf(buf, sizeof(buf), "%.9g", static_cast<double>(v->u.r));
      out += buf;
      break;
    case IP_NAME:
      out += "\"n:" + hex(reinterpret_cast<const uint8_t*>(v->u.name->text), v->u.name->length) + "\"";
      break;
    case IP_STRING:
      out += "\"s:" + hex(v->u.string->bytes, v->u.string->length) + "\"";
      break;
    case IP_REF:
      snprintf(buf, sizeof(buf), "\"r:%u %u\"", ipRefObjNum(v->u.ref), ipRefGen(v->u.ref));
      out += buf;
      break;
    case IP_ARRAY: {
      out += "[";
      for (int32_t i = 0; i < v->u.array->count; i++) {
        if (i) out += ",";
        toJson(&v->u.array->items[i], out, depth + 1);
      }
      out += "]";
      break;
    }
    case IP_DICT: {
      out += "{";
      bool first = true;
      for (IPDictEntry* e = ipDictFirstEntry(v->u.dict); e; e = ipDictNextEntry(e)) {
        if (!first) out += ",";
        first = false;
        // Keys take the same n: tag as name values, but they are C strings, so their length is
        // counted up to the terminating zero.
        out += "\"n:" + hex(reinterpret_cast<const uint8_t*>(e->key), strlen(e->key)) + "\":";
        toJson(&e->value, out, depth + 1);
      }
      out += "}";
      break;
    }
    default:
      // An unexpected type still yields valid JSON, and its number shows up in the dump.
      snprintf(buf, sizeof(buf), "\"?%d\"", v->type);
      out += buf;
  }
}

std::vector<std::string> chooseFiles() {
  // Unencrypted files qpdf reads cleanly, small enough to convert quickly: every fifth one, and
  // the files written to exercise odd syntax.
  std::vector<std::string> out;
  std::ifstream manifest(tarvotest::corpusDir() + "/manifest.tsv");
  std::string line;
  std::getline(manifest, line);
  int index = 0;
  while (std::getline(manifest, line)) {
    std::istringstream f(line);
    std::string name, bytes, check, pages, encrypted;
    std::getline(f, name, '\t');
    std::getline(f, bytes, '\t');
    std::getline(f, check, '\t');
    std::getline(f, pages, '\t');
    std::getline(f, encrypted, '\t');
    // The size is converted last, so std::stol, which throws on text that is no number, sees only
    // rows that passed the two other tests.
    if (check != "ok" || encrypted != "no" || std::stol(bytes) > 40000) continue;
    bool odd = name.find("token") != std::string::npos || name.find("string") != std::string::npos ||
               name.find("utf16") != std::string::npos || name.find("tree") != std::string::npos;
    // The || stops early for odd names, so index counts only the ordinary files that passed the
    // filter: those numbered 0, 5, 10 and so on are taken.
    if (odd || index++ % 5 == 0) out.push_back(tarvotest::corpusDir() + "/" + name);
  }
  return out;
}

}  // namespace

// The position i in files ties the steps together: it is the order of the arguments to "prepare",
// the name of the text read back (i.txt) and the "== i" heading in the dump given to "compare".
TEST(QpdfObjects, ValuesMatchQpdf) {
  if (!tarvotest::haveProgram("qpdf") || !tarvotest::haveProgram("python3")) GTEST_SKIP() << "qpdf or python3 missing";
  tarvotest::GlobalScope global;
  ASSERT_EQ(ipdInit(), 0);
  ipSetAssignUIDs(0);  // as the application sets it: objects read as they are in the file
  tarvotest::TempDir dir;
  std::vector<std::string> files = chooseFiles();
  // Guards against a missing manifest or a filter that has grown too strict, which would let the
  // test pass on few files or none.
  ASSERT_GT(files.size(), 50u);
  std::string script = std::string(TARVO_SOURCE_DIR) + "/tests/ipd/data/qpdf_objects.py";
  std::vector<std::string> argv = {"python3", script, "prepare", dir.path};
  argv.insert(argv.end(), files.begin(), files.end());
  tarvotest::RunResult prepared = tarvotest::runProgram(argv);
  ASSERT_EQ(prepared.status, 0);
  std::string dump;
  for (size_t i = 0; i < files.size(); i++) {
    std::string text = tarvotest::readFile(dir.file(std::to_string(i) + ".txt"));
    if (text.empty()) continue;
    IPDoc* doc = ipDocNew();
    ASSERT_NE(doc, nullptr);
    ipdtest::TextStream s(text);
    // A failure here is recorded with the file's name and the loop goes on, so the document is
    // still freed and the other files are still compared.
    EXPECT_EQ(ipInterpretFeed(doc->parseContext, s.stream, 1), 0) << files[i];
    dump += "== " + std::to_string(i) + "\n";
    for (int32_t k = 0; k < ipObjArrayCount(doc->objects); k++) {
      IPObjItem* item = ipObjArrayItem(doc->objects, k);
      // One line per object: number, generation, value. Object 4 0 holding (four) gives 4 0
      // "s:666f7572". The hex form keeps line ends inside strings from splitting a line.
      std::string line = std::to_string(ipRefObjNum(item->ref)) + " " + std::to_string(ipRefGen(item->ref)) + " ";
      toJson(item->value, line, 0);
      dump += line + "\n";
    }
    ipDocFree(doc);
  }
  tarvotest::RunResult compared = tarvotest::runProgram({"python3", script, "compare", dir.path}, dump);
  EXPECT_EQ(compared.status, 0) << compared.out;
  std::printf("%s", compared.out.c_str());
  ipdTerminate();
}
