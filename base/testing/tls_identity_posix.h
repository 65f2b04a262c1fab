// Test helper (Linux): a self-signed certificate with a fresh key, as a device on the network
// has, and TLS streams for LoopbackServer that present it.
#pragma once

#include <string>

#include "base/testing/loopback_server.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace tavenor {
namespace testing {

class TlsIdentity {
 public:
  TlsIdentity();
  ~TlsIdentity();
  TlsIdentity(const TlsIdentity&) = delete;
  TlsIdentity& operator=(const TlsIdentity&) = delete;

  // Lower-case hex SHA-256 of the DER SubjectPublicKeyInfo of this identity's key.
  const std::string& keySha256() const { return keySha256_; }
  // Server-side TLS over accepted sockets; the handshake failing refuses the connection.
  StreamFactory streams() const;

 private:
  SSL_CTX* context_ = nullptr;
  std::string keySha256_;
};

}  // namespace testing
}  // namespace tavenor
