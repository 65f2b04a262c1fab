/*
 * Turns a session token into text that can be stored and back again. On the way out the Env seals
 * the bytes and base64Encode makes them printable; on the way in base64Decode must accept the text
 * before the Env is asked to open it. The functions keep no state and report failure by returning
 * false.
 */
#include "terminal/token_protection.h"

#include <cstdint>

namespace tavenor {
namespace {

const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int alphabetIndex(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64Encode(const std::string& bytes) {
  std::string text;
  // Each started group of three bytes becomes four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // The cast to uint8_t keeps a byte above 0x7F from being sign-extended over the rest of the
    // chunk.
    uint32_t chunk = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) chunk |= static_cast<uint8_t>(bytes[i + 2]);
    text.push_back(Alphabet[(chunk >> 18) & 63]);
    text.push_back(Alphabet[(chunk >> 12) & 63]);
    text.push_back(i + 1 < bytes.size() ? Alphabet[(chunk >> 6) & 63] : '=');
    text.push_back(i + 2 < bytes.size() ? Alphabet[chunk & 63] : '=');
  }
  return text;
}

bool base64Decode(const std::string& text, std::string& bytes) {
  if (text.empty() || text.size() % 4 != 0) return false;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int values[4];
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      values[k] = alphabetIndex(c);
      // "=" passes only in the last group, as its fourth character, or as its third when the
      // fourth is "=" too. "QQ==" gives values 16 and 16, a chunk of 0x410000 and the single byte
      // "A"; "QQ=A" is refused.
      bool padding = c == '=' && last && k >= 2 && (k == 3 || text[i + 3] == '=');
      if (values[k] < 0 && !padding) return false;
    }
    uint32_t chunk = (values[0] << 18) | (values[1] << 12) | ((values[2] < 0 ? 0 : values[2]) << 6) |
                     (values[3] < 0 ? 0 : values[3]);
    out.push_back(static_cast<char>(chunk >> 16));
    if (values[2] >= 0) out.push_back(static_cast<char>((chunk >> 8) & 0xFF));
    if (values[3] >= 0) out.push_back(static_cast<char>(chunk & 0xFF));
  }
  // The caller's string changes only here, so refused text leaves it as it was.
  bytes.swap(out);
  return true;
}

bool protectToken(Env& env, const std::string& token, std::string& stored) {
  std::string sealed;
  if (!env.protectBytes(token, sealed)) return false;
  stored = base64Encode(sealed);
  return true;
}

bool unprotectToken(Env& env, const std::string& stored, std::string& token) {
  std::string sealed;
  return base64Decode(stored, sealed) && env.unprotectBytes(sealed, token);
}

}  // namespace tavenor
