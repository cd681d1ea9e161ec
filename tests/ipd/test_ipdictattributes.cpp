// Dictionary attributes from an XML product description: rows built from a description and a
// dictionary's values, edited and written back, new dictionaries from the defaults, the list of
// type names, and the errors of malformed descriptions.
#include <cfloat>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "global/ezxml.h"
#include "ipd/ipdictattributes.h"
#include "ipd/ipfdict.h"
#include "ipd/ipnametree.h"
#include "ipd/ipobjarray.h"
#include "ipdtest.h"

using ipdtest::Engine;

namespace {

// A parsed description that owns its text; section() is the root (the Attributes element).
struct Xml {
  // ezxml parses in place, so the nodes point into this buffer. It must stay unchanged and live as
  // long as root is used.
  std::string text;
  ezxml* root = nullptr;
  explicit Xml(const std::string& xml) : text(xml) {
    // ezxml puts its own terminator on the last byte of the length it is given, so a spare NUL is
    // added for that and the closing tag stays whole.
    text.push_back('\0');
    root = ezxml_parse_str(text.data(), text.size());
  }
  ~Xml() { ezxml_free(root); }
  // A copy would free the same tree twice, and its nodes would point into the text of the other
  // object.
  Xml(const Xml&) = delete;
  Xml& operator=(const Xml&) = delete;
  ezxml* section() { return root; }
};

// The tests address rows by position, in the order of these elements: Caption 0, Source 1, Print
// 2, Copies 3, Scale 4, Quality 5 and the Comment 6. Moving an element means changing the indexes
// in the tests.
const char* kImageXml = R"(<Attributes>
  <ImageAttributes>
    <String key="Caption" name="Caption">A photo</String>
    <Name key="Source" name="Source"></Name>
    <Boolean key="Print" name="Printable">True</Boolean>
    <Integer key="Copies" name="Copies">2</Integer>
    <Float key="Scale" name="Scale">1.5</Float>
    <Enum key="Quality" name="Quality" type="Name">
      <Value name="Draft">Low</Value>
      <Value name="Final" selected="yes">High</Value>
    </Enum>
    <Comment name="Note">not an attribute</Comment>
  </ImageAttributes>
</Attributes>)";

}  // namespace

class DictAttribs : public Engine {
 protected:
  IPObj* get(IPDict* d, const char* key, int type) { return ipDictGet(d, key, type); }
  void putInt(IPDict* d, const char* key, int i) {
    IPObj v;
    ASSERT_EQ(ipDictPut(d, ipNameFromStr(key), ipObjSetInt(i, &v)), 0);
  }
  std::string str(IPDict* d, const char* key) {
    IPObj* v = get(d, key, IP_STRING);
    if (!v) return "<none>";
    return std::string(reinterpret_cast<const char*>(v->u.string->bytes), v->u.string->length);
  }
  std::string name(IPDict* d, const char* key) {
    IPObj* v = get(d, key, IP_NAME);
    return v ? ipNameGetStr(v->u.name) : "<none>";
  }
};

TEST_F(DictAttribs, DefaultsOfANewDictionary) {
  Xml xml(kImageXml);
  IPDict* dict = ipDictCreate(doc);
  // Starts at -1 so that the count checked below must come from the call.
  int32_t n = -1;
  ipDictAttrib* rows = ipDictGetAttribsArray(doc, dict, &n, xml.section(), "ImageAttributes", nullptr, "Image");
  ASSERT_NE(rows, nullptr) << kvoErrorMessage();
  // Six attributes and the Comment element, which takes up a row although it describes nothing.
  ASSERT_EQ(n, 7);
  struct {
    const char* key;
    const char* name;
    int type;
    const char* value;
    const char* shown;
  } want[] = {
      {"Caption", "Caption", IP_STRING, "A photo", "A photo"},
      {"Source", "Source", IP_NAME, "Image", "Image"},  // empty Name: the default name
      {"Print", "Printable", IP_BOOL, "True", "True"},
      {"Copies", "Copies", IP_INT, "2", "2"},
      {"Scale", "Scale", IP_REAL, "1.5", "1.5"},
      {"Quality", "Quality", IP_NAME, "High", "Final"},  // the selected Value, shown by name
  };
  // Row 6 is left out here, since it has no key to compare, and is checked at the end.
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(ipDictAttribsGetKey(rows, i), want[i].key);
    EXPECT_STREQ(ipDictAttribsGetName(rows, i), want[i].name);
    // An Enum row reports the type of its choices, here IP_NAME for Quality, and has no type of
    // its own.
    EXPECT_EQ(ipDictAttribsGetType(rows, i), want[i].type);
    EXPECT_STREQ(rows[i].value, want[i].value);
    // The value and the shown text differ just for the Enum: "High" is what the dictionary stores
    // and "Final" is the label of that choice.
    EXPECT_STREQ(ipDictAttribsDisplayValue(rows, i), want[i].shown);
  }
  // The Enum's choices in order; positions beyond the count give null.
  ASSERT_EQ(ipDictAttribsGetEnumCount(rows, 5), 2);
  EXPECT_STREQ(ipDictAttribsGetEnumName(rows, 5, 0), "Draft");
  EXPECT_STREQ(ipDictAttribsGetEnumName(rows, 5, 1), "Final");
  EXPECT_EQ(ipDictAttribsGetEnumName(rows, 5, 2), nullptr);
  EXPECT_EQ(rows[5].enums[1].value.type, IP_NAME);
  EXPECT_EQ(rows[5].enums[1].selected, 1);
  // An element that is no type word makes an empty row.
  EXPECT_EQ(ipDictAttribsGetKey(rows, 6), nullptr);
  EXPECT_EQ(ipDictAttribsGetType(rows, 6), 0);
  // A null array is answered with type 0, the same as an empty row.
  EXPECT_EQ(ipDictAttribsGetType(nullptr, 0), 0);
  ipDictAttribsFree(rows, n);
}

TEST_F(DictAttribs, RowsShowTheDictionaryValues) {
  Xml xml(kImageXml);
  IPDict* dict = ipDictCreate(doc);
  IPObj v;
  // The string comes from the document's arena, so the test does not free it.
  IPSTRING* caption = ipStringCreate(doc->objArena, "Harbour", 7);
  ASSERT_EQ(ipDictPut(dict, ipNameFromStr("Caption"), ipObjSetString(caption, &v)), 0);
  ASSERT_EQ(ipDictPut(dict, ipNameFromStr("Print"), ipObjSetBool(0, &v)), 0);
  ASSERT_EQ(ipDictPut(dict, ipNameFromStr("Quality"), ipObjSetName("Low", &v)), 0);
  putInt(dict, "Scale", 3);  // a whole number stands for a Float
  // An indirect value is resolved.
  ASSERT_EQ(ipDocAddObjAt(doc, 7, 0, ipObjSetInt(9, &v)), 0);
  // Copies refers to object 7, which holds 9, so row 3 must show "9" and not the reference.
  ASSERT_EQ(ipDictPut(dict, ipNameFromStr("Copies"), ipObjSetRef(ipRefPack(7, 0), &v)), 0);
  // A value of another type is ignored: the description's default shows.
  putInt(dict, "Source", 4);

  int32_t n = 0;
  ipDictAttrib* rows = ipDictGetAttribsArray(doc, dict, &n, xml.section(), "ImageAttributes", nullptr, "Image");
  ASSERT_NE(rows, nullptr) << kvoErrorMessage();
  EXPECT_STREQ(rows[0].value, "Harbour");
  // Source holds the integer 4 where a Name is described. The description's element is empty, so
  // the row falls back to the default name passed in the call.
  EXPECT_STREQ(rows[1].value, "Image");
  EXPECT_EQ(rows[1].type, IP_NAME);
  EXPECT_STREQ(rows[2].value, "False");
  EXPECT_STREQ(rows[3].value, "9");
  EXPECT_STREQ(rows[4].value, "3");
  // The row takes the type of the value found, so Scale is an integer row here although the
  // description says Float. Code that uses a row's type cannot assume the described one.
  EXPECT_EQ(rows[4].type, IP_INT);
  EXPECT_STREQ(rows[4].name, "Scale");
  EXPECT_STREQ(rows[5].value, "Low");
  // The stored "Low" is looked up among the choices and shown by the label of the one that
  // matches.
  EXPECT_STREQ(ipDictAttribsDisplayValue(rows, 5), "Draft");
  ipDictAttribsFree(rows, n);
}

TEST_F(DictAttribs, EditedRowsAreWrittenBack) {
  Xml xml(kImageXml);
  IPDict* image = ipDictCreate(doc);
  IPDict* parent = ipDictCreate(doc);
  int32_t n = 0;
  ipDictAttrib* rows = ipDictGetAttribsArray(doc, image, &n, xml.section(), "ImageAttributes", nullptr, "Image");
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(ipDictAttribsSetValue(rows, 0, "Sunset (2)"), 0);
  // The row accepts this text as it is; it is turned into a Boolean when the rows are applied,
  // where it gives 0.
  ASSERT_EQ(ipDictAttribsSetValue(rows, 2, "true"), 0);  // only "True" is true
  ASSERT_EQ(ipDictAttribsSetValue(rows, 3, "12"), 0);
  ASSERT_EQ(ipDictAttribsSetValue(rows, 4, "0.25"), 0);
  ASSERT_EQ(ipDictAttribsSelectEnum(rows, "Draft", 5), 0);
  EXPECT_STREQ(rows[5].value, "Low");
  // A label that is not among the choices is refused and the earlier choice stays, so the row
  // still holds "Low" from "Draft".
  EXPECT_EQ(ipDictAttribsSelectEnum(rows, "Poster", 5), KVO_ERR_INVALID_ARG);
  EXPECT_STREQ(rows[5].value, "Low");

  // Besides writing the rows into image, this call hangs image in parent under "Attr" and records
  // "Photo" as its type name.
  ASSERT_EQ(ipDictAttribsApply(doc, image, rows, n, "Attr", parent, "Photo"), 0) << kvoErrorMessage();
  ipDictAttribsFree(rows, n);

  EXPECT_EQ(get(parent, "Attr", IP_DICT)->u.dict, image);
  EXPECT_EQ(name(image, "KestuTypeName"), "Photo");
  EXPECT_EQ(str(image, "Caption"), "Sunset (2)");
  EXPECT_EQ(name(image, "Source"), "Image");
  ASSERT_NE(get(image, "Print", IP_BOOL), nullptr);
  EXPECT_EQ(get(image, "Print", IP_BOOL)->u.i, 0);
  EXPECT_EQ(get(image, "Copies", IP_INT)->u.i, 12);
  EXPECT_FLOAT_EQ(get(image, "Scale", IP_REAL)->u.r, 0.25f);
  EXPECT_EQ(name(image, "Quality"), "Low");
  // The six attributes and KestuTypeName. The empty row of the Comment element has added nothing.
  EXPECT_EQ(ipDictGetCount(image), 7);
  // A parent that already holds a dictionary there keeps it.
  IPDict* other = ipDictCreate(doc);
  // With no rows and no type name there is nothing to write into the new dictionary, so its count
  // stays 0, and the entry already in parent is not replaced.
  ASSERT_EQ(ipDictAttribsApply(doc, other, nullptr, 0, "Attr", parent, nullptr), 0);
  EXPECT_EQ(get(parent, "Attr", IP_DICT)->u.dict, image);
  EXPECT_EQ(ipDictGetCount(other), 0);

  // Reading the written dictionary again shows the edits; "True" now reads back as true.
  rows = ipDictGetAttribsArray(doc, image, &n, xml.section(), "ImageAttributes", "ImageAttributes", "Image");
  // The set is asked for by name here: the dictionary now has the type name "Photo", which the
  // description does not contain.
  ASSERT_NE(rows, nullptr) << "a lone set is found by the kind's own name";
  EXPECT_STREQ(rows[0].value, "Sunset (2)");
  EXPECT_STREQ(rows[2].value, "False");
  // A real read from the dictionary is printed with six decimals, whereas a default keeps the
  // spelling of the description, such as "1.5".
  EXPECT_STREQ(rows[4].value, "0.250000");
  EXPECT_STREQ(ipDictAttribsDisplayValue(rows, 5), "Draft");
  ASSERT_EQ(ipDictAttribsSetValue(rows, 2, "True"), 0);
  // Without a key, a parent and a type name, the call just writes the row values into the
  // dictionary.
  ASSERT_EQ(ipDictAttribsApply(doc, image, rows, n, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(get(image, "Print", IP_BOOL)->u.i, 1);
  ipDictAttribsFree(rows, n);
}

TEST_F(DictAttribs, NumbersAreReadWithinBounds) {
  // Both elements are empty, so the numbers come from the text set on the rows and not from a
  // default.
  Xml xml(R"(<A><T><Integer key="I" name="i"/><Float key="F" name="f"/></T></A>)");
  IPDict* dict = ipDictCreate(doc);
  // Leading blanks and a sign are accepted and reading stops at the first character that does not
  // fit: "  -7 pages" gives -7 and " -0.5cm" gives -0.5. Text without a number gives 0, as do
  // "nan" and "--1". Values out of range are held at the limits of the type, so 99999999999
  // becomes INT32_MAX and 1e999 becomes FLT_MAX, while 1e-999 becomes 0.
  struct {
    const char* intText;
    int32_t intWant;
    const char* realText;
    float realWant;
  } cases[] = {
      {"42", 42, "2.5", 2.5f},
      {"  -7 pages", -7, " -0.5cm", -0.5f},
      {"99999999999", INT32_MAX, "1e999", FLT_MAX},
      {"-99999999999", INT32_MIN, "-1e60", -FLT_MAX},
      {"abc", 0, "nan", 0.0f},
      {"+3", 3, "1e-999", 0.0f},
      {"", 0, "--1", 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.intText);
    int32_t n = 0;
    ipDictAttrib* rows = ipDictGetAttribsArray(doc, dict, &n, xml.section(), "T", nullptr, nullptr);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(ipDictAttribsSetValue(rows, 0, c.intText), 0);
    ASSERT_EQ(ipDictAttribsSetValue(rows, 1, c.realText), 0);
    // The row keeps the Float type of the description whatever text is set, so the value must be
    // stored as a real.
    ASSERT_EQ(rows[1].type, IP_REAL);
    ASSERT_EQ(ipDictAttribsApply(doc, dict, rows, n, nullptr, nullptr, nullptr), 0);
    ipDictAttribsFree(rows, n);
    EXPECT_EQ(get(dict, "I", IP_INT)->u.i, c.intWant);
    ASSERT_NE(get(dict, "F", IP_REAL), nullptr);
    // Exact comparison works because 2.5, -0.5, 0 and the limits have exact float values.
    EXPECT_EQ(get(dict, "F", IP_REAL)->u.r, c.realWant);
    // The dictionary is shared by the passes. Left filled, it would supply the next pass with the
    // values of this one.
    ipDictClear(dict);
  }
}

TEST_F(DictAttribs, EnumsOfEveryValueType) {
  Xml xml(R"(<A><T>
    <Enum key="I" name="Size" type="Integer">
      <Value name="Small">1</Value><Value name="Large" selected="">5</Value></Enum>
    <Enum key="F" name="Zoom" type="Float"><Value name="Half">0.5</Value><Value name="Full">1</Value></Enum>
    <Enum key="S" name="Tone" type="String">
      <Value name="Warm" selected="1">warm</Value><Value name="Cold" selected="1">cold</Value></Enum>
    <Enum key="B" name="Flag" type="Boolean"><Value name="On">1</Value><Value name="Off">0</Value></Enum>
  </T></A>)");
  IPDict* dict = ipDictCreate(doc);
  IPObj v;
  // Zoom has no selected choice in the description, so what its row shows must come from this
  // entry.
  ASSERT_EQ(ipDictPut(dict, ipNameFromStr("F"), ipObjSetReal(0.5f, &v)), 0);
  int32_t n = 0;
  ipDictAttrib* rows = ipDictGetAttribsArray(doc, dict, &n, xml.section(), "T", nullptr, nullptr);
  ASSERT_NE(rows, nullptr) << kvoErrorMessage();
  ASSERT_EQ(n, 4);
  EXPECT_EQ(rows[0].type, IP_INT);
  // The attribute selected="" is enough to select a Value: its presence counts, not its text.
  EXPECT_STREQ(ipDictAttribsDisplayValue(rows, 0), "Large");
  EXPECT_STREQ(rows[1].value, "0.500000");  // from the dictionary
  // The row holds "0.500000" and the description says "0.5", yet the choice is found. Comparing
  // the two spellings would not find it.
  EXPECT_STREQ(ipDictAttribsDisplayValue(rows, 1), "Half");
  EXPECT_STREQ(rows[2].value, "cold");  // the last selected Value
  EXPECT_EQ(rows[2].enums[0].value.type, IP_STRING);
  EXPECT_STREQ(ipDictAttribsDisplayValue(rows, 2), "Cold");
  // With no entry in the dictionary and no selected Value, the row has no value. That is allowed
  // here, but creating a new dictionary from such an Enum is an error.
  EXPECT_EQ(rows[3].value, nullptr);  // none selected
  EXPECT_EQ(ipDictAttribsDisplayValue(rows, 3), nullptr);
  EXPECT_EQ(rows[3].enums[0].value.type, IP_INT);  // Boolean choices are integers

  ASSERT_EQ(ipDictAttribsSelectEnum(rows, "Full", 1), 0);
  // Selecting puts the choice's converted value into the row, so the description's "1" comes out
  // as a real with six decimals.
  EXPECT_STREQ(rows[1].value, "1.000000");
  ASSERT_EQ(ipDictAttribsSelectEnum(rows, "Small", 0), 0);
  // This changes the label of the first choice and not its value: the row shows "Tiny" and still
  // writes 1 to the dictionary below.
  ASSERT_EQ(ipDictAttribsSetEnumName(rows, 0, 0, "Tiny"), 0);
  EXPECT_STREQ(ipDictAttribsDisplayValue(rows, 0), "Tiny");
  // A position past the end is no error for this call, so the return code does not tell whether a
  // label was changed.
  EXPECT_EQ(ipDictAttribsSetEnumName(rows, 0, 9, "x"), 0);  // no such position: nothing done
  // A row with nothing chosen leaves the dictionary alone.
  ASSERT_EQ(ipDictAttribsApply(doc, dict, rows, n, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(get(dict, "I", IP_INT)->u.i, 1);
  EXPECT_FLOAT_EQ(get(dict, "F", IP_REAL)->u.r, 1.0f);
  EXPECT_EQ(str(dict, "S"), "cold");
  // Row 3 had no value, so applying it has not created an entry under its key.
  EXPECT_EQ(ipDictFindEntry(dict, ipNameFromStr("B")), nullptr);
  ipDictAttribsFree(rows, n);
}

TEST_F(DictAttribs, LongStringsAreNotShownOrOverwritten) {
  Xml xml(R"(<A><T><String key="Notes" name="Notes">short</String></T></A>)");
  IPDict* dict = ipDictCreate(doc);
  // 600 bytes are more than a row will show.
  std::string long_(600, 'x');
  IPObj v;
  ASSERT_EQ(ipDictPut(dict, ipNameFromStr("Notes"),
                      ipObjSetString(ipStringCreate(doc->objArena, long_.data(), 600), &v)), 0);
  int32_t n = 0;
  ipDictAttrib* rows = ipDictGetAttribsArray(doc, dict, &n, xml.section(), "T", nullptr, nullptr);
  ASSERT_NE(rows, nullptr);
  // The value stays null and does not fall back to the default "short". With the default in the
  // row, applying it would replace the 600 bytes in the dictionary by that text.
  EXPECT_EQ(rows[0].value, nullptr);
  EXPECT_EQ(rows[0].type, IP_STRING);
  // Applying rows that were never edited must leave the long string as it was; the null value is
  // what makes the call pass over it.
  ASSERT_EQ(ipDictAttribsApply(doc, dict, rows, n, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(str(dict, "Notes"), long_);
  ipDictAttribsFree(rows, n);
}

TEST_F(DictAttribs, ValidTypeNames) {
  Xml three(R"(<Attributes><ImageAttributes name="A"/><Other/>
    <ImageAttributes name="B"/><ImageAttributes name="C"/></Attributes>)");
  IPDict* dict = ipDictCreate(doc);
  IPObj v;
  // The type name selects among sets of the same kind. "B" belongs to the second one, so the
  // selected index must be 1.
  ASSERT_EQ(ipDictPut(dict, ipNameFromStr("KestuTypeName"), ipObjSetName("B", &v)), 0);
  int32_t n = 0, sel = -1;
  const char** list = ipDictAttribsGetValidTypes("ImageAttributes", three.section(), dict, &n, &sel);
  ASSERT_NE(list, nullptr);
  // The Other element stands between the sets but is of another kind, so it is neither listed nor
  // counted in the index.
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(list[0], "A");
  EXPECT_STREQ(list[1], "B");
  EXPECT_STREQ(list[2], "C");
  EXPECT_EQ(sel, 1);
  // The list is a single allocation that the caller frees. The names in it are not freed one by
  // one.
  free(list);
  // Without a dictionary, or with an unknown type: the first.
  list = ipDictAttribsGetValidTypes("ImageAttributes", three.section(), nullptr, &n, &sel);
  EXPECT_EQ(sel, 0);
  free(list);

  Xml one(kImageXml);
  list = ipDictAttribsGetValidTypes("ImageAttributes", one.section(), dict, &n, &sel);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(n, 1);
  // A lone set needs no name attribute and is listed under the name of its kind. The dictionary's
  // type name "B" does not match it, so the selection falls back to 0.
  EXPECT_STREQ(list[0], "ImageAttributes");
  EXPECT_EQ(sel, 0);
  free(list);

  // The description has no set of this kind at all, which is reported as a fault of the product
  // file and not of a single tag.
  EXPECT_EQ(ipDictAttribsGetValidTypes("FormAttributes", one.section(), dict, &n, &sel), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_INVALID_DATA);
  EXPECT_STREQ(kvoErrorMessage(), "Your product.xml file has an invalid/missing Attributes dictionary section");
  // With two sets each needs a name to be told apart, and an empty name counts as missing.
  Xml unnamed(R"(<A><T name="x"/><T name=""/></A>)");
  EXPECT_EQ(ipDictAttribsGetValidTypes("T", unnamed.section(), nullptr, &n, &sel), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_PARSE);
  EXPECT_STREQ(kvoErrorMessage(), "'name' attribute missing from XML tag");

  // The set chosen by the dictionary's type name; an unknown name gives nothing.
  Xml sets(R"(<A><T name="A"><Integer key="KA" name="a">1</Integer></T>
    <T name="B"><Integer key="KB" name="b">2</Integer></T></A>)");
  // No set name is passed, so the dictionary's type name "B" decides and the rows come from the
  // second set, with the key KB.
  ipDictAttrib* rows = ipDictGetAttribsArray(doc, dict, &n, sets.section(), "T", nullptr, nullptr);
  ASSERT_NE(rows, nullptr);
  EXPECT_STREQ(rows[0].key, "KB");
  ipDictAttribsFree(rows, n);
  // The failed calls above left an error behind, which would hide whether the next call sets one.
  kvoClearError();
  EXPECT_EQ(ipDictGetAttribsArray(doc, dict, &n, sets.section(), "T", "Z", nullptr), nullptr);
  // An unknown set name gives null without an error. A caller that gets null must therefore look
  // at the error code to tell this from a failure.
  EXPECT_EQ(kvoErrorCode(), 0);
}

TEST_F(DictAttribs, NewDictionaryFromTheDefaults) {
  Xml xml(R"(<A><ImageAttributes>
    <Boolean key="B" name="b">1</Boolean><Integer key="I" name="i">-4</Integer>
    <Float key="F" name="f">2.75</Float><String key="S" name="s">text</String>
    <Name key="N" name="n"/><Label key="L" name="l">skipped</Label>
    <Enum key="E" name="e" type="Integer">
      <Value name="x" selected="1">7</Value><Value name="y" selected="1">8</Value></Enum>
  </ImageAttributes><ImageAttributes><Integer key="Second" name="s">1</Integer></ImageAttributes></A>)");
  // Of the two sets the first is used, so the key Second must not turn up in the result.
  IPDict* dict = ipKestuDictCreateFromXML(doc, "ImageAttributes", xml.section(), "Picture");
  ASSERT_NE(dict, nullptr) << kvoErrorMessage();
  // The keys B, I, F, S, N and E. The Label element is no known type and is passed over.
  EXPECT_EQ(ipDictGetCount(dict), 6);
  // The default text "1" counts as true when a dictionary is created, whereas an edited row is
  // true just for "True".
  EXPECT_EQ(get(dict, "B", IP_BOOL)->u.i, 1);
  EXPECT_EQ(get(dict, "I", IP_INT)->u.i, -4);
  EXPECT_FLOAT_EQ(get(dict, "F", IP_REAL)->u.r, 2.75f);
  EXPECT_EQ(str(dict, "S"), "text");
  // The empty Name element takes the default name given in the call, as it does for rows.
  EXPECT_EQ(name(dict, "N"), "Picture");
  // Rows use the last selected Value instead, as the "cold" choice shows in the test of Enum
  // types. A description that marks two choices thus gives different defaults on the two paths.
  EXPECT_EQ(get(dict, "E", IP_INT)->u.i, 7);  // the first selected Value
  EXPECT_EQ(ipDictGetDoc(dict), doc);
}

TEST_F(DictAttribs, MalformedDescriptionsAreRefused) {
  std::string many = "<A><T>";
  // The loop runs up to and including the limit, so there is one element more than the rows
  // allowed.
  for (int i = 0; i <= IP_DICT_ATTRIB_MAX_ROWS; i++) many += "<Integer key=\"K\" name=\"k\">1</Integer>";
  many += "</T></A>";
  // Both readers get the same description, and a code of 0 means the call succeeds. They differ
  // where one needs less than the other: creating a dictionary does not use display names, and
  // showing rows needs neither a selected choice nor a name short enough to be stored.
  struct {
    const char* what;
    std::string xml;
    int rowsCode;    // ipDictGetAttribsArray
    int createCode;  // ipKestuDictCreateFromXML
  } cases[] = {
      {"no set", "<A><U/></A>", KVO_ERR_PARSE, KVO_ERR_PARSE},
      {"no display name", R"(<A><T><Integer key="K">1</Integer></T></A>)", KVO_ERR_PARSE, 0},
      {"no key", R"(<A><T><Integer name="k">1</Integer></T></A>)", KVO_ERR_PARSE, KVO_ERR_PARSE},
      {"enum without type", R"(<A><T><Enum key="K" name="k"><Value name="v" selected="1">1</Value></Enum></T></A>)",
       KVO_ERR_PARSE, KVO_ERR_PARSE},
      {"enum of unknown type",
       R"(<A><T><Enum key="K" name="k" type="Date"><Value name="v" selected="1">1</Value></Enum></T></A>)",
       KVO_ERR_TYPE_CHECK, KVO_ERR_TYPE_CHECK},
      {"enum of enums",
       R"(<A><T><Enum key="K" name="k" type="Enum"><Value name="v" selected="1">1</Value></Enum></T></A>)",
       KVO_ERR_TYPE_CHECK, KVO_ERR_TYPE_CHECK},
      {"enum without values", R"(<A><T><Enum key="K" name="k" type="Name"/></T></A>)", KVO_ERR_PARSE, KVO_ERR_PARSE},
      {"value without name", R"(<A><T><Enum key="K" name="k" type="Name"><Value selected="1">v</Value></Enum></T></A>)",
       KVO_ERR_PARSE, 0},
      {"enum with nothing selected",
       R"(<A><T><Enum key="K" name="k" type="Name"><Value name="v">v</Value></Enum></T></A>)",
       0, KVO_ERR_PARSE},
      {"name too long", "<A><T><Name key=\"K\" name=\"k\">" + std::string(300, 'n') + "</Name></T></A>", 0,
       KVO_ERR_LIMIT},
      {"too many attributes", many, KVO_ERR_LIMIT, KVO_ERR_LIMIT},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    Xml xml(c.xml);
    // Shows that the XML itself is well formed, so the errors below come from the attribute code
    // and not from the parser.
    ASSERT_STREQ(ezxml_error(xml.root), "");
    IPDict* dict = ipDictCreate(doc);
    // Cleared before either call, so that a code left by the first reader cannot pass for one from
    // the second.
    kvoClearError();
    int32_t n = -1;
    ipDictAttrib* rows = ipDictGetAttribsArray(doc, dict, &n, xml.section(), "T", nullptr, nullptr);
    if (c.rowsCode) {
      EXPECT_EQ(rows, nullptr);
      EXPECT_EQ(kvoErrorCode(), c.rowsCode) << kvoErrorMessage();
      // On failure the count is left as the caller set it, so it must not be used without checking
      // the array for null.
      EXPECT_EQ(n, -1);
    } else {
      EXPECT_NE(rows, nullptr) << kvoErrorMessage();
    }
    // Runs for the failed cases too, where rows is null and n is still -1, so the call must accept
    // both.
    ipDictAttribsFree(rows, n);
    kvoClearError();
    IPDict* made = ipKestuDictCreateFromXML(doc, "T", xml.section(), nullptr);
    if (c.createCode) {
      EXPECT_EQ(made, nullptr);
      EXPECT_EQ(kvoErrorCode(), c.createCode) << kvoErrorMessage();
    } else {
      EXPECT_NE(made, nullptr) << kvoErrorMessage();
    }
  }
  Xml noName(R"(<A><T><Integer key="K"/></T></A>)");
  // The count pointer is null in this call, and the missing display name is still what gets
  // reported.
  EXPECT_EQ(ipDictGetAttribsArray(doc, ipDictCreate(doc), nullptr, noName.section(), "T", nullptr, nullptr), nullptr);
  EXPECT_STREQ(kvoErrorMessage(), "addKeyValueToDictAttribs");
}

TEST_F(DictAttribs, MissingArguments) {
  Xml xml(kImageXml);
  IPDict* dict = ipDictCreate(doc);
  int32_t n = 0;
  // Functions that return a pointer give null and leave the code in the error state, with the
  // function's name as the message.
  EXPECT_EQ(ipDictGetAttribsArray(nullptr, dict, &n, xml.section(), "ImageAttributes", nullptr, nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_MISSING_ARGS);
  EXPECT_STREQ(kvoErrorMessage(), "ipDictGetAttribsArray");
  EXPECT_EQ(ipDictGetAttribsArray(doc, dict, &n, xml.section(), nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_MISSING_ARGS);
  EXPECT_EQ(ipKestuDictCreateFromXML(doc, "ImageAttributes", nullptr, nullptr), nullptr);
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_MISSING_ARGS);
  EXPECT_STREQ(kvoErrorMessage(), "ipKestuDictCreateFromXML");
  // This function returns its error code directly, so no separate look at the error state is
  // needed.
  EXPECT_EQ(ipDictAttribsApply(doc, nullptr, nullptr, 0, nullptr, nullptr, nullptr), KVO_ERR_MISSING_ARGS);
  EXPECT_EQ(ipDictAttribsGetValidTypes(nullptr, xml.section(), dict, &n, nullptr), nullptr);
  // A missing kind is reported here as invalid data and not as a missing argument, unlike in the
  // other functions of this test.
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_INVALID_DATA);
  // The count of 3 must not lead to reading rows when the array is null.
  ipDictAttribsFree(nullptr, 3);
}
