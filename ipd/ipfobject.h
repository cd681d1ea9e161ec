// IPObj: the one value type of the PDF engine, copied by assignment. Composite kinds carry a
// pointer to a record in an arena of a document, page or parse context, so the payload is
// pointer-wide and the value is 16 bytes. A packed indirect reference is the object number
// times 1024 plus a 10-bit generation; 0 means a direct object.
#pragma once
#include <cstdint>

struct IPDict;
struct IPArray;
struct IPName;
struct IPSTRING;
struct IPStream;
struct IPParseContext;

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
