// User restrictions: switches a document carries that restrict how it may be edited here (own
// fonts only, left edges locked, no text resizing, ...) and the mark that it is a template.
// They live as booleans in the UserRestrictions dictionary of the private catalogue data, made
// as an indirect dictionary on first access. The tools that obey them are the application's.
// A missing entry or a non-boolean reads as 0. One thread per document.
#pragma once

struct IPDoc;
struct IPDict;

// The UserRestrictions dictionary (made when missing), or null when it cannot be made.
IPDict* ipDocGetUserRestrictions(IPDoc* doc);
// The boolean's value; 0 when absent or not a boolean.
int ipDocGetUserRestriction(IPDoc* doc, const char* key);
// Puts the boolean and marks the document modified, unless it already holds that value.
void ipDocSetUserRestriction(IPDoc* doc, const char* key, int value);
// 1 when any entry other than Template is a true boolean.
int ipDocHasUserRestrictions(IPDoc* doc);
// 1 when a boolean Template entry is present, whatever its value.
int ipDocIsTemplate(IPDoc* doc);
// Removes the Template entry.
void ipDocClearTemplate(IPDoc* doc);
