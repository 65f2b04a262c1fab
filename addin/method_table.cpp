/*
 * Looks a name up by walking MethodTable; a row's index is its MethodId, so a found index converts
 * straight to one.
 */
#include "addin/method_table.h"

namespace tavenor {

long findMethod(const char16_t* name) {
  if (name == nullptr) return -1;
  const std::u16string_view wanted(name);
  for (size_t index = 0; index < MethodTable.size(); ++index) {
    if (MethodTable[index].englishName == wanted || MethodTable[index].russianName == wanted) {
      return static_cast<long>(index);
    }
  }
  return -1;
}

}  // namespace tavenor
