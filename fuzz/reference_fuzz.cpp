// Reference numbers: parseReference on arbitrary text, and every reference makeReference builds
// from a method and a transaction identifier read back to the same pair.
#include <cstdint>
#include <string>

#include "driver/card_operations.h"
#include "fuzz/check.h"

namespace {

// What the reference keeps of a method: the terminal's two named methods, and "qr" for the rest.
std::string keptMethod(const std::string& method) { return method == "card" || method == "alaqan" ? method : "qr"; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  std::string method = "unchanged";
  std::string tx = "unchanged";
  if (tavenor::parseReference(input, method, tx)) {
    FUZZ_CHECK(method == "alaqan" || method == "card" || method == "qr");
    FUZZ_CHECK(!tx.empty());
    FUZZ_CHECK(tavenor::makeReference(method, tx) == input);
  } else {
    FUZZ_CHECK(method == "unchanged" && tx == "unchanged");
  }

  // The first byte picks the method, the rest is the transaction identifier.
  if (size == 0) return 0;
  static const char* const Methods[] = {"card", "alaqan", "qr", "CARD", "", "sbp"};
  const std::string made = Methods[data[0] % 6];
  const std::string madeTx = input.substr(1);
  const std::string reference = tavenor::makeReference(made, madeTx);
  std::string backMethod;
  std::string backTx;
  const bool parsed = tavenor::parseReference(reference, backMethod, backTx);
  FUZZ_CHECK(parsed == !madeTx.empty());
  if (parsed) {
    FUZZ_CHECK(backMethod == keptMethod(made));
    FUZZ_CHECK(backTx == madeTx);
  }
  return 0;
}
