// Tokens sealed with AES-256-GCM under a random machine key kept in the data directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>

#include "base/files.h"
#include "base/text.h"
#include "base/crypto_library_posix.h"
#include "terminal/token_protection.h"

namespace tavenor {
namespace {

constexpr size_t KeyBytes = 32;
constexpr size_t NonceBytes = 12;
constexpr size_t TagBytes = 16;
// libcrypto's control codes for the GCM tag (the same in OpenSSL 1.1 and 3).
constexpr int GcmGetTag = 0x10;
constexpr int GcmSetTag = 0x11;

std::string keyPath() { return wideToUtf8(DataDirectory::path() + PathSeparator + u"key"); }

// The whole key file when it holds exactly one key.
bool readKey(const std::string& path, std::string& key) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // Readable by its owner only, even when someone widened it since.
  struct stat status = {};
  if (fstat(fd, &status) == 0 && (status.st_mode & 077) != 0) fchmod(fd, 0600);
  char buffer[KeyBytes + 1];
  size_t total = 0;
  ssize_t got = 0;
  while (total < sizeof buffer && (got = read(fd, buffer + total, sizeof buffer - total)) > 0)
    total += static_cast<size_t>(got);
  close(fd);
  if (got < 0 || total != KeyBytes) return false;
  key.assign(buffer, KeyBytes);
  return true;
}

// Writes a new random key to a private temporary file and puts it in place. A key made at the
// same moment by another process wins through link(), so both then use the same one; a damaged
// key file (wrong size) is replaced, since nothing sealed under it can be opened anyway.
void createKey(const std::string& path, bool replace) {
  const CryptoLibrary* crypto = cryptoLibrary();
  unsigned char key[KeyBytes];
  unsigned char suffix[8];
  if (!crypto || crypto->randBytes(key, sizeof key) != 1 ||
      crypto->randBytes(suffix, sizeof suffix) != 1)
    return;
  std::string temp = path + ".";
  for (unsigned char byte : suffix) {
    temp.push_back("0123456789abcdef"[byte >> 4]);
    temp.push_back("0123456789abcdef"[byte & 15]);
  }
  temp += ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  bool written = write(fd, key, sizeof key) == static_cast<ssize_t>(sizeof key) && fsync(fd) == 0;
  close(fd);
  if (written) {
    if (replace) rename(temp.c_str(), path.c_str());
    else link(temp.c_str(), path.c_str());
  }
  unlink(temp.c_str());
}

bool machineKey(std::string& key) {
  std::string path = keyPath();
  if (readKey(path, key)) return true;
  struct stat info;
  createKey(path, lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode));
  return readKey(path, key);
}

std::string machineId() {
  std::string id;
  readWholeFile(u"/etc/machine-id", id);
  return id;
}

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)>;

const unsigned char* bytesOf(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

bool protectBytes(const std::string& plain, std::string& sealed) {
  const CryptoLibrary* c = cryptoLibrary();
  std::string key;
  if (!c || !machineKey(key)) return false;
  std::string aad = machineId();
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

bool unprotectBytes(const std::string& sealed, std::string& plain) {
  const CryptoLibrary* c = cryptoLibrary();
  if (!c || sealed.size() < NonceBytes + TagBytes) return false;
  std::string key;
  if (!machineKey(key)) return false;
  std::string aad = machineId();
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
