/*
 * Makes a key and a self-signed certificate in memory with OpenSSL. The certificate is filled in
 * step by step and signed last, and both objects belong to smart pointers all along, so an early
 * return frees them. The helpers return false on failure, and the main function turns that into an
 * error text naming the step.
 */
#include "certificate.h"

#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

namespace tavenor::emulator {

namespace {

// ERR_get_error takes the oldest entry off this thread's error queue; when the queue is empty the
// text ends with the step.
std::string opensslError(const char* step) {
  std::string text = std::string("OpenSSL: ") + step;
  unsigned long code = ERR_get_error();
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  return text;
}

bool addSubjectAltNames(X509* cert) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The certificate is given as both issuer and subject because it signs itself.
  X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension =
      X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1,IP:::1");
  if (extension == nullptr) return false;
  bool added = X509_add_ext(cert, extension, -1) == 1;
  // X509_add_ext stores a copy, so the extension is freed here whether or not it was added.
  X509_EXTENSION_free(extension);
  return added;
}

bool setRandomSerial(X509* cert) {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  // Clearing the top bit turns a first byte of 0xFF into 0x7F, which leaves 127 random bits.
  bytes[0] &= 0x7f;  // serial numbers are positive
  BIGNUM* number = BN_bin2bn(bytes, sizeof bytes, nullptr);
  if (number == nullptr) return false;
  bool set = BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)) != nullptr;
  BN_free(number);
  return set;
}

}  // namespace

bool makeSelfSignedCertificate(CertificatePtr& certificate, KeyPtr& key, std::string& error) {
  KeyPtr newKey(EVP_EC_gen("P-256"));
  if (!newKey) {
    error = opensslError("key generation failed");
    return false;
  }
  CertificatePtr cert(X509_new());
  // X.509 versions count from zero: 2 means version 3, the one that may carry the extensions added
  // below.
  if (!cert || X509_set_version(cert.get(), 2) != 1 || !setRandomSerial(cert.get())) {
    error = opensslError("certificate set-up failed");
    return false;
  }
  // Starting a day back lets a client whose clock is somewhat behind accept the certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tavenor emulator"), -1,
                             -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // The signature covers the issuer, the public key and the alternative names, so X509_sign must
  // stay the last step; a field changed afterwards would make the signature invalid.
  if (X509_set_issuer_name(cert.get(), name) != 1 || X509_set_pubkey(cert.get(), newKey.get()) != 1 ||
      !addSubjectAltNames(cert.get()) || X509_sign(cert.get(), newKey.get(), EVP_sha256()) == 0) {
    error = opensslError("certificate signing failed");
    return false;
  }
  certificate = std::move(cert);
  key = std::move(newKey);
  return true;
}

}  // namespace tavenor::emulator
