#include "addin/method_dispatch.h"

#include <string>

#include "addin/call_log.h"
#include "addin/variant_values.h"
#include "driver/driver_documents.h"

namespace tavenor {

namespace {

class Dispatch {
 public:
  Dispatch(PosDriver& driver, IMemoryManager* memory, tVariant& result, tVariant* params)
      : driver_(driver), memory_(memory), result_(result), params_(params) {}

  void run(MethodId method) {
    switch (method) {
      case MethodId::GetInterfaceRevision:
        return putInt(&result_, PosDriver::InterfaceRevision);
      case MethodId::GetVersion:
        return putString(memory_, &result_, PosDriver::Version);
      case MethodId::GetDescription:
        return textAndTrue(0, DriverDescriptionXml);
      case MethodId::GetParameters:
        return textAndTrue(0, parameterPageXml(driver_.env()));
      case MethodId::GetAdditionalActions:
        return textAndTrue(0, u"");
      case MethodId::SetParameter:
        return putBool(&result_, driver_.setParameter(variantToString(&params_[0]), variantToString(&params_[1])));
      case MethodId::Connect:
        return connect();
      case MethodId::Disconnect:
      case MethodId::PrintSlipOnTerminal:
        return putBool(&result_, true);
      case MethodId::GetLastError:
        return lastError();
      case MethodId::DeviceTest:
        return deviceTest();
      case MethodId::DoAdditionalAction:
        return putBool(&result_, driver_.doAdditionalAction());
      case MethodId::PayByCard:
        return payByCard();
      case MethodId::RefundByCard:
      case MethodId::CancelByCard:
        return refundOrCancel();
      case MethodId::EmergencyCancel:
        return putBool(&result_, driver_.emergencyCancel());
      case MethodId::PreauthByCard:
      case MethodId::CancelPreauth:
      case MethodId::CompletePreauth:
        return putBool(&result_, driver_.preauthorization());
      case MethodId::Settlement:
        return textAndTrue(1, u"");
    }
  }

 private:
  void textAndTrue(int position, std::u16string_view text) {
    putString(memory_, &params_[position], text);
    putBool(&result_, true);
  }

  void connect() {
    std::u16string deviceId;
    const bool ok = driver_.connect(deviceId);
    putString(memory_, &params_[0], deviceId);
    putBool(&result_, ok);
  }

  void lastError() {
    putString(memory_, &params_[0], driver_.lastError());
    putInt(&result_, driver_.lastError().empty() ? 0 : 1);
  }

  void deviceTest() {
    std::u16string description, secondText;
    const bool ok = driver_.deviceTest(description, secondText);
    putString(memory_, &params_[0], ok ? description : driver_.lastError());
    putString(memory_, &params_[1], secondText);
    putBool(&result_, ok);
  }

  void payByCard() {
    PaymentOutputs outputs;
    const bool ok = driver_.payByCard(variantToNumber(&params_[2]), outputs);
    if (ok) putPaymentOutputs(outputs);
    putBool(&result_, ok);
  }

  void refundOrCancel() {
    PaymentOutputs outputs;
    const bool ok = driver_.refundOrCancel(variantToNumber(&params_[2]), variantToString(&params_[4]), outputs);
    if (ok) putPaymentOutputs(outputs);
    putBool(&result_, ok);
  }

  void putPaymentOutputs(const PaymentOutputs& outputs) {
    putString(memory_, &params_[1], outputs.card);
    putString(memory_, &params_[3], outputs.operationId);
    putString(memory_, &params_[4], outputs.referenceNumber);
    putString(memory_, &params_[5], outputs.authorizationCode);
    putString(memory_, &params_[6], u"");
  }

  PosDriver& driver_;
  IMemoryManager* memory_;
  tVariant& result_;
  tVariant* params_;
};

}  // namespace

void dispatchMethod(PosDriver& driver, IMemoryManager* memory, MethodId method, tVariant& result, tVariant* params) {
  // Whatever this call is, the previous call's answer has reached the platform.
  driver.beginCall();
  CallLog log(driver, method, params);
  Dispatch(driver, memory, result, params).run(method);
  log.finish(result, params);
}

}  // namespace tavenor
