// Protection of the session tokens at rest, bound to this machine: DPAPI in machine scope on
// Windows; on Linux AES-256-GCM with a random 32-byte key in the file "key" of the data directory
// (owner-only), with /etc/machine-id as associated data so that a copied file does not open on
// another machine. The protected form is Base64 text.
#pragma once

#include <string>

#include "base/env.h"

namespace tavenor {

// The Base64 text of the protected token; false when the facility is not available (the caller
// must then not store the token at all).
bool protectToken(Env& env, const std::string& token, std::string& stored);
// The token back from its stored form; false when the text is not one this machine protected.
bool unprotectToken(Env& env, const std::string& stored, std::string& token);

// Standard Base64 with padding.
std::string base64Encode(const std::string& bytes);
// False for anything but canonical padded Base64 (white space included).
bool base64Decode(const std::string& text, std::string& bytes);

// What the OS file implements: protection of raw bytes.
bool protectBytes(Env& env, const std::string& plain, std::string& sealed);
bool unprotectBytes(Env& env, const std::string& sealed, std::string& plain);

}  // namespace tavenor
