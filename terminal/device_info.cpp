// /v2/deviceinfo: who the terminal is; its identifier goes with every later session request.
#include "terminal/terminal_client.h"

namespace tavenor {

bool TerminalClient::getDeviceInfo(DeviceInfo& info, std::u16string& failureMessage) {
  if (host_.empty()) {
    failureMessage = u"Не указан адрес терминала.";
    return false;
  }
  if (!ensureSession(false, failureMessage)) return false;
  TerminalReply reply;
  if (!sendAuthorized("/v2/deviceinfo", "", requestTimeoutMs(), reply, failureMessage)) return false;
  if (reply.statusCode != 0) {
    failureMessage = terminalErrorText(reply);
    return false;
  }
  const JsonValue& data = reply.body.member("data");
  info.serialNum = data.member("serialNum").asText("");
  info.terminalId = data.member("terminalId").asText("");
  info.posNum = data.member("posNum").asText("");
  // It travels as a header later; one that could split the headers is no identifier.
  if (!isHeaderSafe(info.terminalId)) info.terminalId.clear();
  if (info.terminalId != session_.terminalId) {
    session_.terminalId = info.terminalId;
    saveSession();
  }
  return true;
}

}  // namespace tavenor
