// The cashier's words for an exchange with the terminal that brought no reply.
#pragma once

#include <string>

#include "base/http.h"

namespace tavenor {

// Why no reply came, as the cashier reads it after "Нет связи с терминалом: ". The same text for
// the same fault on every build; a fault of no known kind shows its native code ("сетевая ошибка
// 12019" over WinHTTP, the CURLcode over libcurl). "нет ответа" when the result says nothing.
std::u16string transportFailureText(const HttpResult& result);

// The whole sentence for the cashier when a session paired over HTTPS (its file holds the
// terminal's pinned key) would have to go over plain HTTP because the address says "http://":
// nothing is sent, and the sentence names the session file whose removal pairs the desk anew.
std::u16string pinnedOverPlainHttpText(const std::u16string& sessionFile);

}  // namespace tavenor
