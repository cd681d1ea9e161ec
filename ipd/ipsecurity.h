// Security settings for the application: the encryption kind, the AES choice,
// EncryptMetadata, the passwords with the tests that tell whether a password is empty or
// right, and the permission flags P with the edit levels 0 to 5 that the dialogs offer. All
// of them read and change the save settings (IPSecurity) of an IPDoc; the next save turns
// them into the Encrypt dictionary. The engine refuses nothing on account of P: it keeps the
// flags, writes them and answers these questions. Every operation accepts a null document
// (doing nothing, or answering 0 or an empty text). A document is used by one thread at a time.
#pragma once
#include <cstdint>

struct IPDoc;
struct IPSecurity;

// Permission bits of P (bit 1 is the lowest).
constexpr int32_t IP_PERM_PRINT = 0x4;
constexpr int32_t IP_PERM_MODIFY = 0x8;
constexpr int32_t IP_PERM_COPY = 0x10;
constexpr int32_t IP_PERM_ANNOTATE = 0x20;
constexpr int32_t IP_PERM_FILL_FORMS = 0x100;
constexpr int32_t IP_PERM_ACCESSIBILITY = 0x200;
constexpr int32_t IP_PERM_ASSEMBLE = 0x400;
constexpr int32_t IP_PERM_PRINT_HIGH = 0x800;

// The settings a save applies and those read from the file (null for a null document).
IPSecurity* ipDocSaveSettings(IPDoc* doc);
IPSecurity* ipDocFileSettings(IPDoc* doc);

// V of the save settings, with R in *revision (may be null).
int ipDocGetEncryption(IPDoc* doc, int* revision);
// Kind 0: no encryption; 1 RC4 40-bit (V1 R2); 2 RC4 128-bit (V2 R3); 3 (V3 R3); 4 crypt
// filters (V4 R4; RC4 or AES-128 by ipDocSetAES); 5 and above AES-256 (V5 R6). Marks the
// document modified.
void ipDocSetEncryption(IPDoc* doc, int kind);
int ipDocUsesAES(IPDoc* doc);
void ipDocSetAES(IPDoc* doc, int flag);
int ipDocGetEncryptMetadata(IPDoc* doc);
void ipDocSetEncryptMetadata(IPDoc* doc, int flag);
// The user password (empty when the document opens without one) into out (128 units,
// terminated); returns its length in units.
int ipDocGetUserPassword(IPDoc* doc, char16_t* out);
// Stores at most 127 units; with mark the passwords count as changed and the document is
// marked modified.
void ipDocSetUserPassword(IPDoc* doc, const char16_t* text, int length, int mark);
int ipDocGetOwnerPassword(IPDoc* doc, char16_t* out);
void ipDocSetOwnerPassword(IPDoc* doc, const char16_t* text, int length, int mark);
int ipDocUserPasswordEmpty(IPDoc* doc);
int ipDocCheckOwnerPassword(IPDoc* doc, const char16_t* candidate, int length);
int ipDocHasOwnerRights(IPDoc* doc);
// Print permission; *highQuality (may be null) is 1 when R < 3 or bit 12 is set.
int ipDocGetPrintPermission(IPDoc* doc, int* highQuality);
void ipDocSetPrintPermission(IPDoc* doc, int allow, int highQuality);
int ipDocGetAccessibilityPermission(IPDoc* doc);
void ipDocSetAccessibilityPermission(IPDoc* doc, int flag);
int ipDocGetCopyPermission(IPDoc* doc);
void ipDocSetCopyPermission(IPDoc* doc, int flag);
int ipDocGetEditLevel(IPDoc* doc);
void ipDocSetEditLevel(IPDoc* doc, int level);
int ipDocCanEditContent(IPDoc* doc);
int ipDocCanModify(IPDoc* doc);
int ipDocCanComment(IPDoc* doc);
// The questions the program's commands ask: whether pages may be inserted, deleted or moved
// (as ipDocCanModify), and whether comments and form fields may be added (encryption kind 2:
// edit levels 4 and 5; any other kind: every level but 2 and 3).
int ipDocUserMayChangePages(IPDoc* doc);
int ipDocUserMayAnnotate(IPDoc* doc);
// Content may be extracted: the document is not encrypted or P holds the copy bit (0x10).
int ipDocCanExtract(IPDoc* doc);

// Save side of an AES-256 document whose passwords and kind were kept (so the save set-up
// keeps the file's keys): when P or EncryptMetadata of the save settings differ from the
// Encrypt dictionary, writes them and a new Perms entry under the kept file key. 0 or an
// error code; nothing for other documents.
int ipSecurityUpdatePermsV5(IPDoc* doc, IPSecurity* settings);
