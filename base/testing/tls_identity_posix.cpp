#include "base/testing/tls_identity_posix.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <stdexcept>

namespace tavenor {
namespace testing {
namespace {

std::string hex(const unsigned char* bytes, size_t size) {
  static const char Digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    text += Digits[bytes[i] >> 4];
    text += Digits[bytes[i] & 15];
  }
  return text;
}

X509* selfSigned(EVP_PKEY* key) {
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("device"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_set_pubkey(cert, key);
  X509_sign(cert, key, EVP_sha256());
  return cert;
}

class TlsStream : public Stream {
 public:
  TlsStream(SSL_CTX* context, SocketHandle socket) : ssl_(SSL_new(context)) {
    // OpenSSL writes to the socket without MSG_NOSIGNAL, so a client that hangs up (as on a pin
    // mismatch) would raise SIGPIPE. Blocked on the server's thread only: a SIGPIPE raised by
    // the transport on the test's own thread still ends the test.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    timeval limit{2, 0};  // a client that stops mid-handshake must not hold the server
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    SSL_set_fd(ssl_, socket);
  }
  ~TlsStream() override { SSL_free(ssl_); }
  bool accept() { return SSL_accept(ssl_) == 1; }
  long read(char* buffer, size_t size, const std::atomic<bool>&) override {
    return SSL_read(ssl_, buffer, static_cast<int>(size));
  }
  bool write(const std::string& bytes) override {
    return SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) > 0;
  }

 private:
  SSL* ssl_;
};

}  // namespace

TlsIdentity::TlsIdentity() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = key ? selfSigned(key) : nullptr;
  context_ = SSL_CTX_new(TLS_server_method());
  if (!cert || !context_ || SSL_CTX_use_certificate(context_, cert) != 1 || SSL_CTX_use_PrivateKey(context_, key) != 1)
    throw std::runtime_error("cannot make a TLS identity");
  unsigned char* der = nullptr;
  int size = i2d_PUBKEY(key, &der);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(der, static_cast<size_t>(size), digest);
  OPENSSL_free(der);
  keySha256_ = hex(digest, sizeof digest);
  X509_free(cert);
  EVP_PKEY_free(key);
}

TlsIdentity::~TlsIdentity() { SSL_CTX_free(context_); }

StreamFactory TlsIdentity::streams() const {
  SSL_CTX* context = context_;
  return [context](SocketHandle socket) -> std::unique_ptr<Stream> {
    auto stream = std::make_unique<TlsStream>(context, socket);
    if (!stream->accept()) return nullptr;
    return stream;
  };
}

}  // namespace testing
}  // namespace tavenor
