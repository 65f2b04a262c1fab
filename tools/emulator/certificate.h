// The self-signed certificate the emulator serves HTTPS with when none is given.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <string>

namespace tavenor::emulator {

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using CertificatePtr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;

// Creates a fresh P-256 key and a certificate for localhost, 127.0.0.1 and ::1, valid from a day
// ago for a year, signed by that key. Nothing is written to disk. False with `error` set when
// OpenSSL fails.
bool makeSelfSignedCertificate(CertificatePtr& certificate, KeyPtr& key, std::string& error);

}  // namespace tavenor::emulator
