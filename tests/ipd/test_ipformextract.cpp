// Form data files: FDF, XFDF and the HTML query of a form; entries per kind (text, check box,
// radio groups given once, list boxes with several selections), field lists by name and by
// reference, and the escaping each format needs (PDF strings and names, XML, percent-encoding).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dmtest.h"
#include "global/kvoError.h"
#include "ipd/ipacroform.h"
#include "ipd/ipdmutil.h"
#include "ipd/ipdoc.h"
#include "ipd/ipfarray.h"
#include "ipd/ipfobject.h"
#include "ipd/ipstring.h"
#include "ipd/ipformextract.h"
#include "ipd/ippage.h"

namespace {

// Writes small forms to PDF, extracts their values as FDF, XFDF or an HTML query, and compares the
// text; the way back is tested by importing an FDF file and extracting the result again. Documents
// come from formDoc, where the position of a widget fixes its object number, and the extracted
// text goes through take, which also frees it. The search for the Fields array in FDF text is
// tested by itself, without a document. Expected entries follow the object numbers, because
// formDoc lists the annotations backwards and they are read from the last to the first.
class FormData : public dmtest::DocTest {};

// One page with the widgets 5.. (listed in Annots, read last first) and Fields [fields].
std::string formDoc(const std::vector<std::string>& widgets, const std::string& fields) {
  // Position i becomes object 5 + i, after catalog, page tree, page and form. Radio groups and
  // appearance streams passed in the list land in Annots as well, but give no entries of their
  // own.
  std::string annots;
  // The test runs before the decrement, so the unsigned i stops at 0 without wrapping around, and
  // an empty list skips the loop.
  for (size_t i = widgets.size(); i-- > 0;) annots += std::to_string(5 + i) + " 0 R ";
  std::vector<std::string> more = {"<< /Fields [" + fields + "] >>"};
  for (const std::string& w : widgets) more.push_back(w);
  std::vector<std::string> b = dmtest::pagesDoc(1, "/AcroForm 4 0 R", more);
  // Index 2 is object 3, the page; it is replaced as a whole to carry the annotations.
  b[2] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [" + annots + "] >>";
  return dmtest::makePdf(b);
}

// Takes ownership of the text. Null turns into "(null)", so a failed extraction shows up as a
// mismatch instead of building a string from a null pointer.
std::string take(char* text) {
  std::string out = text ? text : "(null)";
  free(text);
  return out;
}

}  // namespace

// The same two fields go through the three formats. FDF keeps the kinds apart, a string (Ann) for
// the text and a name /Yes for the check box, while XFDF and the query write both as plain text.
TEST_F(FormData, NameAndCheckBoxInEveryFormat) {
  IPDoc* d = open(formDoc({"<< /Subtype /Widget /FT /Tx /T (Name) /V (Ann) /Rect [0 0 9 9] >>",
                           "<< /Subtype /Widget /FT /Btn /T (Agree) /V /Yes /AS /Yes /Rect [0 0 9 9] "
                           "/AP << /N << /Yes 7 0 R /Off 7 0 R >> >> >>",
                           doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "")},
                          ""),
                  "doc.pdf");
  ASSERT_TRUE(d);
  // F and UF carry the file name the document was opened under, without its extension: doc.pdf
  // gives doc.
  EXPECT_EQ(take(ipDocExtractForm(d, IP_FORM_FDF, 1, nullptr, 0, 0)),
            "%FDF-1.2\r\n1 0 obj\r\n<</FDF<</F(doc)/UF(doc)/Fields[<</T(Name)/V(Ann)>><</T(Agree)/V/Yes>>]>>"
            "/Type/Catalog>>\r\nendobj\r\ntrailer\r\n<</Root 1 0 R>>\r\n%%EOF");
  EXPECT_EQ(take(ipDocExtractForm(d, IP_FORM_QUERY, 1, nullptr, 0, 0)), "Name=Ann&Agree=Yes");
  EXPECT_EQ(take(ipDocExtractForm(d, IP_FORM_XFDF, 1, nullptr, 0, 0)),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<fields xmlns:xfdf=\"http://ns.adobe.com/xfdf-transition/\">\r\n"
            "\t<Name>Ann</Name>\r\n\t<Agree>Yes</Agree>\r\n</fields>");
  // Without a list and without exclude nothing is selected; no Fields array is written.
  EXPECT_EQ(take(ipDocExtractForm(d, IP_FORM_FDF, 0, nullptr, 0, 0)),
            "%FDF-1.2\r\n1 0 obj\r\n<</FDF<</F(doc)/UF(doc)>>/Type/Catalog>>\r\nendobj\r\ntrailer\r\n<</Root 1 0 R>>\r\n%%EOF");
  // Without a document the result is null and the reason is left in the error state.
  EXPECT_FALSE(ipDocExtractForm(nullptr, IP_FORM_FDF, 1, nullptr, 0, 0));
  EXPECT_EQ(kvoErrorCode(), KVO_ERR_INVALID_ARG);
  kvoClearError();
}

TEST_F(FormData, EscapedPerFormat) {
  IPDoc* d = open(formDoc({"<< /Subtype /Widget /FT /Tx /T (First Name) /V (a\\) & <b> \\\\ \"q\") /Rect [0 0 9 9] >>",
                           "<< /Subtype /Widget /FT /Tx /T (U) /V <FEFF00C4> /Rect [0 0 9 9] >>",
                           "<< /Subtype /Widget /FT /Btn /T (B) /AS /A#20B /Rect [0 0 9 9] "
                           "/AP << /N << /A#20B 8 0 R /Off 8 0 R >> >> >>",
                           doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "")},
                          ""),
                  "e.pdf");
  ASSERT_TRUE(d);
  std::string fdf = take(ipDocExtractForm(d, IP_FORM_FDF, 1, nullptr, 0, 0));
  EXPECT_NE(fdf.find("<</T(First Name)/V(a\\) & <b> \\\\ \"q\")>>"), std::string::npos) << fdf;
  // A UTF-16 string with its byte order mark stays in hex here; the other two formats turn 00C4
  // into the UTF-8 bytes C3 84.
  EXPECT_NE(fdf.find("<</T(U)/V<FEFF00C4>>>"), std::string::npos) << fdf;
  // B has no V, so its value is taken from the appearance state. The space in that name is written
  // #20 in FDF and %20 in the query.
  EXPECT_NE(fdf.find("<</T(B)/V/A#20B>>"), std::string::npos) << fdf;
  std::string xfdf = take(ipDocExtractForm(d, IP_FORM_XFDF, 1, nullptr, 0, 0));
  // An XML element name can't contain a space, so it is dropped from the tag and the true field
  // name goes into xfdf:original.
  EXPECT_NE(xfdf.find("\t<FirstName xfdf:original=\"First Name\">a) &amp; &lt;b&gt; \\ &quot;q&quot;</FirstName>"),
            std::string::npos)
      << xfdf;
  EXPECT_NE(xfdf.find("\t<U>\xC3\x84</U>"), std::string::npos) << xfdf;
  EXPECT_EQ(take(ipDocExtractForm(d, IP_FORM_QUERY, 1, nullptr, 0, 0)),
            "First%20Name=a%29%20%26%20%3Cb%3E%20%5C%20%22q%22&U=%C3%84&B=A%20B");
}

// Objects 5 and 6 are the buttons of group 8, 7 is the list box, 9 the text and 10 the push
// button. The flag 2097152 is 1 << 21, the multiple selection bit of a choice field. Fields names
// just the group, yet L and T are extracted too, so widgets on the page count without being listed
// there.
TEST_F(FormData, RadioGroupsListsAndFieldLists) {
  IPDoc* d = open(formDoc({"<< /Subtype /Widget /Parent 8 0 R /Rect [0 0 9 9] /AS /Off /AP << /N << /a 11 0 R /Off 11 0 R >> >> >>",
                           "<< /Subtype /Widget /Parent 8 0 R /Rect [0 0 9 9] /AS /b /AP << /N << /b 11 0 R /Off 11 0 R >> >> >>",
                           "<< /Subtype /Widget /FT /Ch /Ff 2097152 /T (L) /Opt [(a) (b) (c)] /V [(a) (b)] /Rect [0 0 9 9] >>",
                           "<< /FT /Btn /Ff 49152 /T (G) /V /b /Kids [5 0 R 6 0 R] >>",
                           "<< /Subtype /Widget /FT /Tx /T (T) /V (x) /Rect [0 0 9 9] >>",
                           "<< /Subtype /Widget /FT /Btn /Ff 65536 /T (P) /Rect [0 0 9 9] >>",
                           doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 g 0 0 9 9 re f")},
                          "8 0 R"),
                  "r.pdf");
  ASSERT_TRUE(d);
  // The two buttons of G follow each other: one entry with the group's value; P (a push
  // button without appearance, a link button) gives none.
  EXPECT_EQ(take(ipDocExtractForm(d, IP_FORM_QUERY, 1, nullptr, 0, 0)), "G=b&L=a&L=b&T=x");
  std::string fdf = take(ipDocExtractForm(d, IP_FORM_FDF, 1, nullptr, 0, 0));
  // FDF holds both selections in one array, where the query repeats the name as L=a&L=b.
  EXPECT_NE(fdf.find("<</T(L)/V[(a)(b)]>>"), std::string::npos) << fdf;
  // A field list naming T by reference and L by name.
  IPArray* list = ipArrayCreate(d, 0);
  IPObj v;
  ipArrayAppend(list, ipObjSetRef(ipDictGetRef(dict(d, 9)), &v));
  IPSTRING* l = ipStringCreate(nullptr, "L", 1);
  ipArrayAppend(list, ipObjSetString(l, &v));
  // The list names T before L, but the output keeps the order of the page. With 0 the list
  // selects; with 1 in the next call it excludes, which leaves the group.
  EXPECT_EQ(take(ipDocExtractFormQuery(d, 0, list, 2)), "L=a&L=b&T=x");
  EXPECT_EQ(take(ipDocExtractFormQuery(d, 1, list, 2)), "G=b");
  free(l);
}

// Start and end are byte offsets, from the opening bracket to one past the closing one. In the
// last case the array starts at 8, after "/Fields ", and is 24 bytes long, so end is 32. A missing
// array and one that never closes give the same type error, while an object keyword inside the
// array is a syntax error.
TEST(FormDataFDF, FieldsArrayFoundByTokens) {
  struct Case {
    const char* text;
    int rc;
    const char* array;
  } cases[] = {
      {"%FDF-1.2\n1 0 obj <</FDF <</Fields [<</T(a)/V(x])>>] >> >>", 0, "[<</T(a)/V(x])>>]"},
      // Brackets inside strings and comments, a /Fields inside a string, nested arrays.
      {"<</T(/Fields [)/FDF<</Fields[<</T(L)/V[(a)(b\\))]>>] % ]\n>>>>", 0, "[<</T(L)/V[(a)(b\\))]>>]"},
      {"<</FDF<</Fields[<</T<5B>/V 3>>]>>>>", 0, "[<</T<5B>/V 3>>]"},
      {"<</FDF<</Fields [ <</T(a) /V (x)>> ", KVO_ERR_TYPE_CHECK, ""},
      {"<</FDF<</F (x)>>>>", KVO_ERR_TYPE_CHECK, ""},
      {"/Fields [ 1 0 obj << >> endobj ]", KVO_ERR_SYNTAX, ""},
      {"/Fields [ 3 0 R true null -1.5 ]", 0, "[ 3 0 R true null -1.5 ]"},
  };
  for (const Case& c : cases) {
    size_t start = 0, end = 0;
    int rc = ipFDFFindFieldsArray(c.text, strlen(c.text), &start, &end);
    EXPECT_EQ(rc, c.rc) << c.text;
    kvoClearError();
    // The offsets are compared on success alone; for a failed search the table has no array to
    // check against.
    if (rc == 0) EXPECT_EQ(std::string(c.text + start, end - start), c.array) << c.text;
  }
}

// L is given one display text and one export value, (a) and (eb), and both have to select their
// option. The text value contains escaped brackets, a ] and <FEFF>, which must neither end the
// Fields array nor be read as hex.
TEST_F(FormData, ImportSetsEveryKind) {
  IPDoc* d = open(formDoc({"<< /Subtype /Widget /Parent 8 0 R /Rect [0 0 9 9] /AS /Off /AP << /N << /Yes 11 0 R /Off 11 0 R >> >> >>",
                           "<< /Subtype /Widget /Parent 8 0 R /Rect [0 0 9 9] /AS /No /AP << /N << /No 11 0 R /Off 11 0 R >> >> >>",
                           "<< /Subtype /Widget /FT /Ch /Ff 2097152 /T (L) /Opt [[(ea) (a)] [(eb) (b)] (c)] /Rect [0 0 9 9] >>",
                           "<< /FT /Btn /Ff 49152 /T (G) /V /No /Kids [5 0 R 6 0 R] >>",
                           "<< /Subtype /Widget /FT /Tx /T (T) /V (x) /Rect [0 0 9 9] >>",
                           "<< /Subtype /Widget /FT /Btn /T (C) /Rect [0 0 9 9] /AP << /N << /On 11 0 R /Off 11 0 R >> >> >>",
                           doctest::PdfBuilder::stream("/Type /XObject /Subtype /Form /BBox [0 0 9 9]", "0 g 0 0 9 9 re f")},
                          "8 0 R"),
                  "i.pdf");
  ASSERT_TRUE(d);
  std::string fdf = dir.file("in.fdf");
  FILE* f = fopen(fdf.c_str(), "wb");
  ASSERT_TRUE(f);
  fputs("%FDF-1.2\r\n1 0 obj\r\n<</FDF<</Fields[<</T(G)/V/Yes>><</T(L)/V[(a)(eb)]>><</T(T)/V(\\(new\\) ]<FEFF>)>>"
        "<</T(C)/V/On>><</T(K)/Kids[<</T(T)/V(kid)>>]>>]>>>>\r\nendobj\r\n%%EOF",
        f);
  fclose(f);
  // Starts at 0, so the 1 checked after the import shows that the call reported a change.
  int changed = 0;
  ASSERT_EQ(ipDocImportForm(d, fdf.c_str(), &changed), 0) << kvoErrorMessage();
  EXPECT_EQ(changed, 1);
  // Choosing Yes for the group touches three dictionaries: button 5 is switched on, button 6,
  // which was on, goes to Off, and V is set in the parent, object 8.
  EXPECT_TRUE(ipdm::nameIs(dict(d, 5), "AS", "Yes"));
  EXPECT_TRUE(ipdm::nameIs(dict(d, 6), "AS", "Off"));
  EXPECT_TRUE(ipdm::nameIs(dict(d, 8), "V", "Yes"));
  // C started with neither V nor AS, so the state had to be created.
  EXPECT_TRUE(ipdm::nameIs(dict(d, 10), "AS", "On"));
  std::string query = take(ipDocExtractForm(d, IP_FORM_QUERY, 1, nullptr, 0, 0));
  // L comes back as the export values ea and eb, whichever way they were given. T doesn't hold
  // "kid": the T below K is a different field, K.T, and since it comes later in the file, matching
  // on the last part of the name would have overwritten the value.
  EXPECT_EQ(query, "G=Yes&L=ea&L=eb&T=%28new%29%20%5D%3CFEFF%3E&C=On");
  EXPECT_EQ(ipDocImportForm(d, dir.file("missing.fdf").c_str(), &changed), KVO_ERR_OPEN);
  kvoClearError();
}
