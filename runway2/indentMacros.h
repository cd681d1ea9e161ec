// Paragraph margins of the page analysis' paragraphs (a paragraph is its first line; its lines
// run to the next paragraph start), used by the INDENT, INDENTSIZE and MARGINSIZE macros.
#pragma once
#include <cstdint>

struct PageLine;

// Margin in points, 0 when negative: kind 1 first-line indent (first line's left edge minus the
// second's), 2 left margin (from the page's text area on a one-column page without the
// "Layout" feature, else from the galley), 3 right margin. Kinds 1 and 2 are 0 for a paragraph
// whose flags suppress left indents.
float paraMargin(const PageLine* para, int kind);
// The paragraph's left edge minus its galley's, rounded; 0 without a galley.
int32_t paraIndentSize(const PageLine* para);
