// The envelope of one exchange with the terminal and the texts made from a failed one.
// Every reply the terminal sends is a JSON object with "statusCode" (0 is success), "errorText"
// and "data"; callers judge statusCode and read their results under body -> "data".
#pragma once

#include <cstdint>
#include <string>

#include "base/json.h"

namespace tavenor {

struct TerminalReply {
  bool connected = false;          // an HTTP response (any status) was received
  bool timedOutAfterSend = false;  // the request was delivered, no response within the time-out
  bool sent = false;               // no response came, but the request had been handed over
  uint32_t httpStatus = 0;
  std::u16string transportError;  // why no response came; set only when connected is false
  // Set when the client itself refused to send (nothing left this machine): the whole sentence
  // for the cashier, which terminalErrorText gives as it stands.
  std::u16string refusal;
  JsonValue body;                 // the body when it parsed as a JSON object; Null otherwise
  int32_t statusCode = -1;        // -1 when absent or when the body is no JSON object
  std::string errorText;          // body -> "errorText"
  std::string message;            // body -> "data" -> "message"

  // Whether the terminal refused the session, so that it must be renewed. Looks at errorText
  // (never at message) and the HTTP status; false when no response came.
  bool isSessionRejected() const;
};

// The one Russian sentence for the cashier that describes a failed reply. Pure; never fails.
std::u16string terminalErrorText(const TerminalReply& reply);

}  // namespace tavenor
