// Secrets sealed with AES-256-GCM under a random machine key kept in the data folder.
#include <cstdint>
#include <memory>

#include "base/crypto_library_posix.h"
#include "base/data_layout.h"
#include "base/env.h"
#include "base/text.h"

namespace tavenor {
namespace {

constexpr size_t KeyBytes = 32;
constexpr size_t NonceBytes = 12;
constexpr size_t TagBytes = 16;
// libcrypto's control codes for the GCM tag (the same in OpenSSL 1.1 and 3).
constexpr int GcmGetTag = 0x10;
constexpr int GcmSetTag = 0x11;

// The whole key file when it holds exactly one key. Read as the driver's own file: a key another
// user put in the data folder would let them open every token sealed under it, so only our own
// plain file is a key (the next update replaces any other), and it is private again if someone
// widened it.
bool readKey(Env& env, const std::u16string& path, std::string& key) {
  std::string bytes;
  if (!env.readOwnFile(path, bytes) || bytes.size() != KeyBytes) return false;
  key.swap(bytes);
  return true;
}

// The machine key, made when there is none. A key another process made meanwhile wins (the
// replace reads the file under its lock), so both then use the same one; a damaged key file
// (wrong size) is replaced, since nothing sealed under it can be opened anyway.
bool machineKey(Env& env, std::string& key) {
  const std::u16string path = DataLayout(env).tokenKeyFile();
  if (readKey(env, path, key)) return true;
  const CryptoLibrary* crypto = cryptoLibrary();
  std::string fresh(KeyBytes, '\0');
  if (!crypto || crypto->randBytes(reinterpret_cast<unsigned char*>(&fresh[0]), int(KeyBytes)) != 1) return false;
  env.updateFile(
      path, [&fresh](const std::string* current) { return current && current->size() == KeyBytes ? *current : fresh; });
  return readKey(env, path, key);
}

std::string machineId(Env& env) {
  std::string id;
  env.readWholeFile(u"/etc/machine-id", id);
  return id;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)>;

const unsigned char* bytesOf(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

}  // namespace

bool Env::protectBytes(const std::string& plain, std::string& sealed) {
  const CryptoLibrary* c = cryptoLibrary();
  std::string key;
  if (!c || !machineKey(*this, key)) return false;
  std::string aad = machineId(*this);
  unsigned char nonce[NonceBytes];
  if (c->randBytes(nonce, sizeof nonce) != 1) return false;
  CipherContext ctx(c->cipherContextNew(), c->cipherContextFree);
  std::string out(NonceBytes + plain.size() + TagBytes, '\0');
  unsigned char* cipher = reinterpret_cast<unsigned char*>(&out[NonceBytes]);
  int length = 0, tail = 0;
  if (!ctx || c->encryptInit(ctx.get(), c->aes256Gcm(), nullptr, bytesOf(key), nonce) != 1 ||
      c->encryptUpdate(ctx.get(), nullptr, &length, bytesOf(aad), static_cast<int>(aad.size())) != 1 ||
      c->encryptUpdate(ctx.get(), cipher, &length, bytesOf(plain), static_cast<int>(plain.size())) != 1 ||
      c->encryptFinal(ctx.get(), cipher + length, &tail) != 1 ||
      c->cipherContextControl(ctx.get(), GcmGetTag, TagBytes, cipher + plain.size()) != 1)
    return false;
  out.replace(0, NonceBytes, reinterpret_cast<char*>(nonce), NonceBytes);
  sealed.swap(out);
  return true;
}

bool Env::unprotectBytes(const std::string& sealed, std::string& plain) {
  const CryptoLibrary* c = cryptoLibrary();
  if (!c || sealed.size() < NonceBytes + TagBytes) return false;
  std::string key;
  if (!machineKey(*this, key)) return false;
  std::string aad = machineId(*this);
  size_t cipherSize = sealed.size() - NonceBytes - TagBytes;
  const unsigned char* nonce = bytesOf(sealed);
  const unsigned char* cipher = nonce + NonceBytes;
  std::string tag = sealed.substr(NonceBytes + cipherSize);
  std::string out(cipherSize, '\0');
  unsigned char* target = reinterpret_cast<unsigned char*>(&out[0]);
  CipherContext ctx(c->cipherContextNew(), c->cipherContextFree);
  int length = 0, tail = 0;
  if (!ctx || c->decryptInit(ctx.get(), c->aes256Gcm(), nullptr, bytesOf(key), nonce) != 1 ||
      c->decryptUpdate(ctx.get(), nullptr, &length, bytesOf(aad), static_cast<int>(aad.size())) != 1 ||
      c->decryptUpdate(ctx.get(), target, &length, cipher, static_cast<int>(cipherSize)) != 1 ||
      c->cipherContextControl(ctx.get(), GcmSetTag, TagBytes, const_cast<char*>(tag.data())) != 1 ||
      c->decryptFinal(ctx.get(), target + length, &tail) != 1)
    return false;
  plain.swap(out);
  return true;
}

}  // namespace tavenor
