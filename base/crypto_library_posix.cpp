/*
 * Builds a table of libcrypto function pointers the first time it is asked for and hands later
 * callers the same result. load() tries the sonames in order, resolveAll() looks up each function
 * by name, and the first library that has them all is taken. The outcome is kept either way: after
 * a failure, later calls get null without another try.
 */
#include "base/crypto_library_posix.h"

#include <dlfcn.h>

#include <mutex>

namespace tavenor {
namespace {

// Newest first: where both are installed, the one libcurl itself uses on current systems.
constexpr const char* Sonames[] = {"libcrypto.so.3", "libcrypto.so.1.1"};

template <typename Function>
bool resolve(void* library, const char* name, Function& function) {
  // The pointer type comes from the table's field, and neither dlsym nor the cast checks it, so
  // the signatures in the header must match the library's.
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

bool resolveAll(void* library, CryptoLibrary& c) {
  return resolve(library, "RAND_bytes", c.randBytes) && resolve(library, "EVP_CIPHER_CTX_new", c.cipherContextNew) &&
         resolve(library, "EVP_CIPHER_CTX_free", c.cipherContextFree) &&
         resolve(library, "EVP_CIPHER_CTX_ctrl", c.cipherContextControl) &&
         resolve(library, "EVP_aes_256_gcm", c.aes256Gcm) && resolve(library, "EVP_EncryptInit_ex", c.encryptInit) &&
         resolve(library, "EVP_EncryptUpdate", c.encryptUpdate) &&
         resolve(library, "EVP_EncryptFinal_ex", c.encryptFinal) &&
         resolve(library, "EVP_DecryptInit_ex", c.decryptInit) &&
         resolve(library, "EVP_DecryptUpdate", c.decryptUpdate) &&
         resolve(library, "EVP_DecryptFinal_ex", c.decryptFinal) &&
         resolve(library, "EVP_EncodeBlock", c.encodeBase64) && resolve(library, "BIO_new_mem_buf", c.memoryBio) &&
         resolve(library, "BIO_free", c.bioFree) && resolve(library, "PEM_read_bio_X509", c.readPemCertificate) &&
         resolve(library, "X509_free", c.certificateFree) &&
         resolve(library, "X509_get_X509_PUBKEY", c.certificatePublicKey) &&
         resolve(library, "i2d_X509_PUBKEY", c.encodePublicKey) && resolve(library, "SHA256", c.sha256) &&
         resolve(library, "CRYPTO_free", c.cryptoFree);
}

const CryptoLibrary* load() {
  static CryptoLibrary functions;
  for (const char* soname : Sonames) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) continue;
    if (resolveAll(library, functions)) return &functions;
    // The table may be partly filled by now; the next library counts only if it writes every field
    // again. On success the handle stays open, since the pointers lead into the library's code.
    dlclose(library);
  }
  return nullptr;
}

}  // namespace

const CryptoLibrary* cryptoLibrary() {
  static std::once_flag once;
  static const CryptoLibrary* loaded = nullptr;
  std::call_once(once, [] { loaded = load(); });
  return loaded;
}

}  // namespace tavenor
