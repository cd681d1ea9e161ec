// IPObj: the one value type of the PDF engine, copied by assignment. Composite kinds carry a
// pointer to a record in an arena of a document, page or parse context, so the payload is
// pointer-wide and the value is 16 bytes. A packed indirect reference is the object number
// times 1024 plus a 10-bit generation; 0 means a direct object. This header also holds the
// typed setters and getters (type errors are error 35 with fixed texts), value comparison and
// the two text renderings. Values belong to the thread whose engine context made their names.
#pragma once
#include <cstddef>
#include <cstdint>

struct IPDict;
struct IPArray;
struct IPName;
struct IPSTRING;
struct IPStream;
struct IPParseContext;
struct IPDoc;
struct KVOChain;

typedef int (*IPOperator)(IPParseContext* ctx);

enum IPObjType : uint8_t {
  IP_NULL = 0,
  IP_DICT = 1,
  IP_NAME = 2,
  IP_STRING = 3,
  IP_BOOL = 4,
  IP_INT = 5,
  IP_REAL = 6,
  IP_ARRAY = 7,
  IP_REF = 10,
  IP_ARRAY_MARK = 12,
  IP_DICT_MARK = 13,
  IP_MARK = 14,
  IP_SIGPOS = 18,
  IP_PROC = 135,
  IP_STREAM = 136,
  IP_OPERATOR = 139,
  IP_STOP = 143,
  IP_EXEC_NAME = 144,
  IP_LOOP_MARK = 145,
};

constexpr uint8_t IP_EXECUTABLE_BIT = 0x80;

struct IPObj {
  uint8_t type;
  union {
    void* ptr;
    IPDict* dict;
    IPArray* array;
    IPName* name;
    IPSTRING* string;
    IPStream* stream;
    IPOperator op;
    const char* text;  // unknown executable name
    int32_t i;         // integer, boolean, marks
    float r;
    uint32_t ref;  // packed reference
    int64_t pos;   // signature insertion position
  } u;
};
static_assert(sizeof(IPObj) == 16, "IPObj is a 16-byte value");

// Packed references.
constexpr uint32_t IP_GEN_BITS = 10;
constexpr uint32_t IP_GEN_MASK = 1023;
inline uint32_t ipRefPack(uint32_t objNum, uint32_t gen) { return (objNum << IP_GEN_BITS) | (gen & IP_GEN_MASK); }
inline uint32_t ipRefObjNum(uint32_t ref) { return ref >> IP_GEN_BITS; }
inline uint32_t ipRefGen(uint32_t ref) { return ref & IP_GEN_MASK; }
// Largest object number a packed reference can hold (22 bits).
constexpr uint32_t IP_MAX_OBJNUM = (1u << 22) - 1;

// ---- construction and setters ----
// Every setter fills the target and returns it; a null target gives null (except
// ipObjSetString, whose target must not be null).

// One heap value (tag "ipObjCreate"), not cleared; the caller fills and frees it.
IPObj* ipObjCreate(void);
// A per-thread value reset to null at every call: read it at once, never keep or change it.
IPObj* ipObjNull(void);
// A per-thread value of type 136 holding the stream; the same rules as ipObjNull.
IPObj* ipObjStreamStatic(IPStream* stream);
IPObj* ipObjSetArray(IPArray* array, IPObj* target);
IPObj* ipObjSetRef(uint32_t ref, IPObj* target);
IPObj* ipObjSetString(IPSTRING* string, IPObj* target);
IPObj* ipObjSetReal(float value, IPObj* target);
IPObj* ipObjSetBool(int flag, IPObj* target);
IPObj* ipObjSetInt(int32_t value, IPObj* target);
// Type 1 and type 136 values (helpers beside the setters above).
IPObj* ipObjSetDict(IPDict* dict, IPObj* target);
IPObj* ipObjSetStream(IPStream* stream, IPObj* target);
// Type 2 with the interned name of the text; a name that cannot be made (256 characters or
// more: error 28) leaves the target null.
IPObj* ipObjSetName(const char* text, IPObj* target);
// The trailer's file identifier: the current PDF date text with each byte mixed with a fresh
// random byte, as a hexadecimal string in the arena. The target stays null when the random
// source or the arena fails.
IPObj* ipObjMakeFileID(KVOChain* arena, IPObj* target);

// ---- typed getters ----
int ipObjGetType(const IPObj* value);
// Type 1 only; anything else (a null pointer too) records 35 "Not a dict object".
IPDict* ipObjGetDict(const IPObj* value);
// A dictionary, or a reference resolved through the document's object table; a null value
// gives null without an error.
IPDict* ipObjGetDictResolved(IPDoc* doc, const IPObj* value);
// Types 7 and 135; null otherwise, without an error.
IPArray* ipObjGetArray(const IPObj* value);
// Type 2; another type records 35 "Not a name object"; a null pointer gives null silently.
IPName* ipObjGetName(const IPObj* value);
// Types 5 and 139 (payload as is) and 6 (truncated toward zero); otherwise 35 "Not an
// integer" and 0; a null pointer gives 0 silently.
int32_t ipObjGetInt(const IPObj* value);
// Types 5 (converted) and 6; otherwise 35 "Not a real" and 0.
float ipObjGetReal(const IPObj* value);
// Type 3: the bytes (borrowed) and their count in *length (may be null). Type 0 and a null
// pointer give null silently; other types record 35 "Not a string".
const uint8_t* ipObjGetString(const IPObj* value, uint32_t* length);
// Type 3: a new 16-bit text (ipString2ichar; caller frees) and twice its unit count in
// *byteLength (may be null). Other types record 35 "Not a string".
char16_t* ipObjGetIString(const IPObj* value, int32_t* byteLength);
// Type 4: the flag; otherwise 35 "Not a boolean" and 0.
int ipObjGetBool(const IPObj* value);
// Type 136: the stream, rewound first (null when the rewind fails); otherwise 35 "Not a stream".
IPStream* ipObjGetStream(const IPObj* value);
// The packed reference of a dictionary, array, reference or stream value; 0 otherwise.
uint32_t ipObjGetRef(const IPObj* value);

// ---- comparison ----
// 1 when equal: same type and payload (dictionaries, arrays, names by identity), strings by
// bytes (the hex flag ignored), integer against real within 0.0005.
int ipObjEqual(const IPObj* a, const IPObj* b);
// Numbers compared as formatted with the number format (kvoFormatFloat); integers by value.
int ipObjEqualFormatted(const IPObj* a, const IPObj* b, const char* numberFormat);

// ---- text renderings ----
// New text of at most 255 characters (tag "ipObjToString"; caller frees), null when memory
// is exhausted.
char* ipObjToString(const IPObj* value);
// Diagnostic rendering into buffer, which holds IP_DEBUG_STR_SIZE bytes; returns buffer.
char* ipObjToDebugStr(const IPObj* value, char* buffer);
