// The platform's value type as the platform itself lays it out, declared here for the host alone.
// The host stands in for the platform, so it must not borrow the add-in's own declarations: a
// wrong offset shared by both would pass every host test. The platform's compiler puts each field
// in its natural place: a text is a pointer followed by its 32-bit length, so the length is at
// byte 4 for a 32-bit platform on Windows (MSVC, 4-byte pointers) and at byte 8 for the 64-bit
// ones. The numbers in the checks below are written out, not computed from the struct.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Type codes of a value, and the flag of a reference to another value.
enum TypeCode : uint16_t {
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
  VTYPE_BYREF = 0x4000,
  VTYPE_ILLEGAL = 0xffff,
  VTYPE_TYPEMASK = 0x0fff,
};

// The 48-byte value: a 40-byte value area, the element count, the type code, two spare bytes.
struct alignas(8) Value {
  union {
    int8_t i1;
    int16_t i2;
    int32_t i4;
    int64_t i8;
    uint8_t ui1;
    uint16_t ui2;
    uint32_t ui4;
    uint64_t ui8;
    float r4;
    double r8;
    bool flag;
    Value* referenced;
    struct {
      char* bytes;
      uint32_t length;  // in bytes
    } pstr;
    struct {
      char16_t* units;
      uint32_t length;  // in UTF-16 units, without the terminating zero
    } pwstr;
    unsigned char area[40];
  };
  uint32_t elementCount;
  uint16_t vt;
  uint16_t reserved;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(Value, pstr.length) == 4 && offsetof(Value, pwstr.length) == 4,
              "32-bit Windows platform: text length at byte 4");
#else
static_assert(offsetof(Value, pstr.length) == 8 && offsetof(Value, pwstr.length) == 8,
              "64-bit platform: text length at byte 8");
#endif
static_assert(sizeof(Value) == 48, "value: 48 bytes");
static_assert(offsetof(Value, pstr.bytes) == 0 && offsetof(Value, pwstr.units) == 0, "text pointer at byte 0");
static_assert(offsetof(Value, i4) == 0 && offsetof(Value, i8) == 0 && offsetof(Value, r8) == 0 &&
                  offsetof(Value, flag) == 0 && offsetof(Value, referenced) == 0,
              "numbers, truth values and references at byte 0");
static_assert(offsetof(Value, elementCount) == 40, "element count at byte 40");
static_assert(offsetof(Value, vt) == 44, "type code at byte 44");

}  // namespace platform
