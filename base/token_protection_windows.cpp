// Secrets sealed with the data protection API in machine scope: any account of this machine can
// open them (the platform may run the driver under different users), no other machine can.
#include <windows.h>
#include <wincrypt.h>

#include "base/env.h"

namespace tavenor {
namespace {

bool transform(const std::string& input, std::string& output, bool protect) {
  DATA_BLOB in;
  in.cbData = static_cast<DWORD>(input.size());
  in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(input.data()));
  DATA_BLOB out = {0, nullptr};
  const DWORD flags = CRYPTPROTECT_LOCAL_MACHINE | CRYPTPROTECT_UI_FORBIDDEN;
  BOOL done = protect ? CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, flags, &out)
                      : CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, flags, &out);
  if (!done) return false;
  output.assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return true;
}

}  // namespace

bool Env::protectBytes(const std::string& plain, std::string& sealed) { return transform(plain, sealed, true); }

bool Env::unprotectBytes(const std::string& sealed, std::string& plain) { return transform(sealed, plain, false); }

}  // namespace tavenor
