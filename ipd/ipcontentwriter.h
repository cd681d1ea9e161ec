// The page content writer: the display list as content-stream text, compressed into the
// page's single Contents stream.
#pragma once
#include <string>

struct IPPage;

// The content text of the page's display list. 0 or the first writer error.
int ipPageWriteContent(IPPage* page, std::string* out);
// Regenerates the page's Contents from its display list when the page was parsed to its
// end; a page whose content was not read whole keeps its Contents. 0 or the error.
int ipPageStreamModify(IPPage* page);
