// Platform values in and out: reading a variant as text or number, and writing text, truth
// values and integers back. Text handed to the platform always lives in memory from the
// platform's own memory manager.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "addin_types.h"
#include "memory_manager.h"

namespace tavenor {

// A zero-terminated copy of text in memory from the manager; null when there is no manager or
// it gives no memory. The platform owns and frees the result.
WCHAR_T* copyToHost(IMemoryManager* memory, std::u16string_view text);

// Text of a variant (references followed): integers in decimal, floating numbers as "%f", byte
// text decoded from UTF-8, truth values as "true"/"false", wide text as it is; anything else,
// a missing variant and a null text pointer give empty text.
std::u16string variantToString(const tVariant* value);
// Number of a variant (references followed): integers and floating numbers as they are, truth
// values as 1/0, wide text parsed with "." as the separator whatever the locale; anything else 0.
double variantToNumber(const tVariant* value);

// Clears the variant and stores a copy of text in it; when no memory is had, it stays empty.
void putString(IMemoryManager* memory, tVariant* value, std::u16string_view text);
void putBool(tVariant* value, bool flag);
void putInt(tVariant* value, int32_t number);
// Sets all 48 bytes to zero (VTYPE_EMPTY).
void clearVariant(tVariant* value);

}  // namespace tavenor
