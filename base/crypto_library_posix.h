// libcrypto, opened at run time rather than linked. Debian 11 ships OpenSSL 1.1
// (libcrypto.so.1.1), Debian 12 and later OpenSSL 3 (libcrypto.so.3); a library linked to either
// soname would not load where only the other exists. The few functions used here have the same
// signatures and meaning in both, so one add-in binary takes whichever the machine has.
#pragma once

#include <cstddef>

// Opaque OpenSSL types; their layout is never used here.
typedef struct bio_st BIO;
typedef struct x509_st X509;
typedef struct X509_pubkey_st X509_PUBKEY;
typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct engine_st ENGINE;

namespace tavenor {

struct CryptoLibrary {
  int (*randBytes)(unsigned char* buffer, int size);
  EVP_CIPHER_CTX* (*cipherContextNew)();
  void (*cipherContextFree)(EVP_CIPHER_CTX* context);
  int (*cipherContextControl)(EVP_CIPHER_CTX* context, int type, int arg, void* pointer);
  const EVP_CIPHER* (*aes256Gcm)();
  int (*encryptInit)(EVP_CIPHER_CTX* context, const EVP_CIPHER* cipher, ENGINE* engine, const unsigned char* key,
                     const unsigned char* iv);
  int (*encryptUpdate)(EVP_CIPHER_CTX* context, unsigned char* out, int* outSize, const unsigned char* in, int inSize);
  int (*encryptFinal)(EVP_CIPHER_CTX* context, unsigned char* out, int* outSize);
  int (*decryptInit)(EVP_CIPHER_CTX* context, const EVP_CIPHER* cipher, ENGINE* engine, const unsigned char* key,
                     const unsigned char* iv);
  int (*decryptUpdate)(EVP_CIPHER_CTX* context, unsigned char* out, int* outSize, const unsigned char* in, int inSize);
  int (*decryptFinal)(EVP_CIPHER_CTX* context, unsigned char* out, int* outSize);
  int (*encodeBase64)(unsigned char* out, const unsigned char* in, int size);
  BIO* (*memoryBio)(const void* data, int size);
  int (*bioFree)(BIO* bio);
  X509* (*readPemCertificate)(BIO* bio, X509** into, int (*password)(char*, int, int, void*), void* user);
  void (*certificateFree)(X509* certificate);
  X509_PUBKEY* (*certificatePublicKey)(const X509* certificate);
  int (*encodePublicKey)(const X509_PUBKEY* key, unsigned char** out);
  unsigned char* (*sha256)(const unsigned char* data, size_t size, unsigned char* digest);
  void (*cryptoFree)(void* pointer, const char* file, int line);
};

// The functions of the first of libcrypto.so.3 and libcrypto.so.1.1 that opens and has all of
// them, loaded once per process (safe from any thread) and never unloaded. Null when neither
// does; then nothing can be sealed, opened or pinned, and callers fail as they do on any
// libcrypto error.
const CryptoLibrary* cryptoLibrary();

}  // namespace tavenor
