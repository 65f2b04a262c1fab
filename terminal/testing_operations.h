// A card operation in tests as the driver makes one: the start request, then following it to
// its end. A start that failed returns its failure.
#pragma once

#include <cstdint>
#include <string>

#include "terminal/terminal_client.h"

namespace tavenor::testing_support {

inline OperationResult followed(TerminalClient& client, OperationStart start) {
  if (start.processId.empty()) return start.failure;
  return client.pollOperation(start.processId);
}

inline OperationResult payThrough(TerminalClient& client, int64_t amount) {
  return followed(client, client.startPayment(amount));
}

inline OperationResult refundThrough(TerminalClient& client, int64_t amount, const std::string& method,
                                     const std::string& transactionId) {
  OperationResult result = followed(client, client.startRefund(amount, method, transactionId));
  if (result.ok() && result.transactionId.empty()) result.transactionId = transactionId;
  return result;
}

}  // namespace tavenor::testing_support
