// The page content writer: the display list as content-stream text, compressed into the
// page's single Contents stream.
#pragma once
#include <cstddef>
#include <string>

struct IPPage;
struct IPVis;
struct IPDict;

// The content text of the page's display list. 0 or the first writer error.
int ipPageWriteContent(IPPage* page, std::string* out);
// The content text of a run of sibling objects (first up to, not including, stop; null: to the
// end of the run) whose resource names are those of the given Resources (names missing there
// are added as pending names). With a form group the text is a form's own content: no state
// of the caller is assumed and the form's ExtGState stack is not written again. 0 or the error.
int ipContentWriteObjects(IPPage* page, IPVis* first, IPVis* stop, IPDict* resources, const IPVis* form,
                          std::string* out);
// Regenerates the page's Contents from its display list when the page was parsed to its
// end; a page whose content was not read whole keeps its Contents. 0 or the error.
int ipPageStreamModify(IPPage* page);
