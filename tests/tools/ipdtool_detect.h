// Recognition passes of text read from a page, shared by the commands that build text boxes
// (ipdtool type --detect, ipdtool copy --detect): tabs and dot leaders, bulleted lists.
#pragma once

struct IPPage;

namespace ipdtool {

// Runs the passes asked for over every chain of the page's text boxes, with undo suspended;
// returns the number of chains changed.
int detectTextFeatures(IPPage* page, bool tabs, bool lists, bool underlines);

}  // namespace ipdtool
