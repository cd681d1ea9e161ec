// The page set-up that ipdtool type and ipdtool copy share for --bidi and --detect bold,tables.
#pragma once

struct IPPage;

namespace ipdtool {

// Merges overprinted bold glyphs (bold), switches table detection on (tables) and brings the
// page's text boxes to logical order with bidirectional text on (bidi). 0.
int prepareScriptsPage(IPPage* page, bool bidi, bool bold, bool tables);

}  // namespace ipdtool
