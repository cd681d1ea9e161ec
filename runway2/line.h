// Line analysis: whether a word joins a line, superscripts and subscripts, ruling lines that
// keep text apart, footnote marks and drop capitals attached to their lines, list checks.
#pragma once
#include <cstdint>

struct IPVis;
struct KVOPage;

// Records the ruling lines of a path object (document options 0x2 vertical, 0x4 horizontal).
void pageCollectRules(KVOPage* page, IPVis* path);
// Removes rules that meet another at an end point and are not in line with it.
void pageRulesDropJoined(KVOPage* page);
