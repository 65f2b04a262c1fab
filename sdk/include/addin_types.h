// Our own declarations of the platform's value type for add-in calls: the 48-byte variant and its
// type codes. The layout is fixed by the platform and checked below on every target. A text is a
// pointer followed by its 32-bit length in their natural places: the length is at byte 8 where
// pointers are 8 bytes and at byte 4 on 32-bit Windows, where the platform's own compiler puts it.
#pragma once

#include <cstddef>
#include <cstdint>

// Wide text at the platform boundary is UTF-16 on every OS.
typedef char16_t WCHAR_T;

enum TYPEVAR : uint16_t {
  VTYPE_EMPTY = 0,
  VTYPE_NULL = 1,
  VTYPE_I2 = 2,
  VTYPE_I4 = 3,
  VTYPE_R4 = 4,
  VTYPE_R8 = 5,
  VTYPE_DATE = 6,
  VTYPE_TM = 7,
  VTYPE_PSTR = 8,
  VTYPE_INTERFACE = 9,
  VTYPE_ERROR = 10,
  VTYPE_BOOL = 11,
  VTYPE_VARIANT = 12,
  VTYPE_I1 = 13,
  VTYPE_UI1 = 14,
  VTYPE_UI2 = 15,
  VTYPE_UI4 = 16,
  VTYPE_I8 = 17,
  VTYPE_UI8 = 18,
  VTYPE_INT = 19,
  VTYPE_UINT = 20,
  VTYPE_HRESULT = 21,
  VTYPE_PWSTR = 22,
  VTYPE_BLOB = 23,
  VTYPE_CLSID = 24,
  VTYPE_STR_BLOB = 0x0fff,
  VTYPE_VECTOR = 0x1000,
  VTYPE_ARRAY = 0x2000,
  VTYPE_BYREF = 0x4000,
  VTYPE_RESERVED = 0x8000,
  VTYPE_ILLEGAL = 0xffff,
  VTYPE_ILLEGALMASKED = 0x0fff,
  VTYPE_TYPEMASK = 0x0fff,
};

#pragma pack(push, 8)
struct _tVariant {
  union {
    int8_t i8Val;
    int16_t shortVal;
    int32_t lVal;
    int32_t intVal;
    uint32_t uintVal;
    int64_t llVal;
    uint8_t ui8Val;
    uint16_t ushortVal;
    uint32_t ulVal;
    uint64_t ullVal;
    int32_t errCode;
    float fltVal;
    double dblVal;
    bool bVal;
    char chVal;
    WCHAR_T wchVal;
    double date;
    _tVariant* pvarVal;
    struct {
      char* pstrVal;
      uint32_t strLen;  // in bytes
    };
    struct {
      WCHAR_T* pwstrVal;
      uint32_t wstrLen;  // in UTF-16 units
    };
    unsigned char valueArea[40];
  };
  uint32_t cbElements;  // element count of vectors and arrays
  uint16_t vt;          // type code, TYPEVAR plus flags
  uint16_t reserved;
};
#pragma pack(pop)

typedef _tVariant tVariant;

// Where a text's length sits: right after the pointer.
#if defined(_WIN32) && !defined(_WIN64)
constexpr size_t TextLengthOffset = 4;
static_assert(sizeof(void*) == 4, "32-bit Windows has 4-byte pointers");
#else
constexpr size_t TextLengthOffset = 8;
static_assert(sizeof(void*) == 8, "the other targets have 8-byte pointers");
#endif

static_assert(sizeof(tVariant) == 48, "the platform's variant is 48 bytes");
static_assert(alignof(tVariant) == 8, "the variant is 8-byte aligned in arrays of parameters");
static_assert(offsetof(tVariant, pstrVal) == 0, "text pointer at byte 0");
static_assert(offsetof(tVariant, strLen) == TextLengthOffset, "byte-text length after the pointer");
static_assert(offsetof(tVariant, pwstrVal) == 0, "wide-text pointer at byte 0");
static_assert(offsetof(tVariant, wstrLen) == TextLengthOffset, "wide-text length after the pointer");
static_assert(offsetof(tVariant, lVal) == 0 && offsetof(tVariant, llVal) == 0 && offsetof(tVariant, dblVal) == 0 &&
                  offsetof(tVariant, bVal) == 0 && offsetof(tVariant, date) == 0 && offsetof(tVariant, pvarVal) == 0,
              "numbers, flags, dates and the nested-variant pointer at byte 0");
static_assert(sizeof(tVariant::strLen) == 4 && sizeof(tVariant::wstrLen) == 4, "text lengths are 32-bit");
static_assert(offsetof(tVariant, cbElements) == 40, "element count at byte 40");
static_assert(offsetof(tVariant, vt) == 44, "type code at byte 44");

#define TV_VT(v) ((v)->vt)
#define TV_BOOL(v) ((v)->bVal)
#define TV_I4(v) ((v)->lVal)
#define TV_R8(v) ((v)->dblVal)
#define TV_WSTR(v) ((v)->pwstrVal)
