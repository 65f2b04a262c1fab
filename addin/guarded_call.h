// The protection around every platform method: no C++ exception and no processor fault inside a
// method reaches the platform. Either becomes a Russian error text in the driver's last error,
// one line in the driver log and a false result, and the call itself still reports success.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "addin_types.h"
#include "driver/pos_driver.h"

namespace tavenor {

// Runs body(context) under both protections. methodName is the Russian name used in the
// message; result may be null. Returns true in every case: a method's own failure travels in
// the result variant.
bool guardedCall(PosDriver& driver, std::u16string_view methodName, tVariant* result, void (*body)(void*),
                 void* context);

// Convenience for callables.
template <typename Body>
bool guardedCall(PosDriver& driver, std::u16string_view methodName, tVariant* result, Body& body) {
  return guardedCall(
      driver, methodName, result, [](void* context) { (*static_cast<Body*>(context))(); }, &body);
}

// The message for a fault code, as it appears in the last error before the closing sentence.
std::u16string faultMessage(uint32_t faultCode, std::u16string_view methodName);
// The message after an exception.
std::u16string exceptionMessage(std::u16string_view methodName);

}  // namespace tavenor
