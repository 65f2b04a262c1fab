// The session tokens at rest: sealed by the Env's token protection (bound to this machine) and
// stored as Base64 text.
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

}  // namespace tavenor
