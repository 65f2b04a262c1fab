/*
 * Runs one platform call from start to end: the table row for the method number says which
 * parameters are decoded, the decoded inputs go to the driver, and the driver's answer goes back
 * into the result and the parameters. Inputs are copied out before the operation starts, because a
 * refund reads and then overwrites the same reference parameter. The call log is created before
 * the operation and finished after it, once result and parameters are filled. Output positions are
 * found by role, so no method here holds a parameter index.
 */
#include "addin/method_dispatch.h"

#include <string>

#include "addin/call_log.h"
#include "addin/method_inputs.h"
#include "addin/variant_values.h"
#include "driver/driver_documents.h"

namespace tavenor {

namespace {

// Lives for one call: it keeps only references and pointers to things its creator owns, so it must
// not outlast dispatchMethod.
class Dispatch {
 public:
  Dispatch(PosDriver& driver, IMemoryManager* memory, const MethodEntry& entry, const MethodInputs& inputs,
           tVariant& result, tVariant* params)
      : driver_(driver), memory_(memory), entry_(entry), inputs_(inputs), result_(result), params_(params) {}

  void run() {
    // With no default case, a compiler that checks enum switches can point out a method number
    // added without a branch here.
    switch (entry_.id) {
      case MethodId::GetInterfaceRevision:
        return putInt(&result_, PosDriver::InterfaceRevision);
      case MethodId::GetVersion:
        return putString(memory_, &result_, PosDriver::Version);
      case MethodId::GetDescription:
        return textAndTrue(ParamRole::Document, DriverDescriptionXml);
      case MethodId::GetParameters:
        return textAndTrue(ParamRole::Document, parameterPageXml(driver_.env()));
      case MethodId::GetAdditionalActions:
        return textAndTrue(ParamRole::ActionList, u"");
      case MethodId::SetParameter:
        return putBool(&result_, driver_.setParameter(inputs_.text(ParamRole::SettingName),
                                                      inputs_.text(ParamRole::SettingValue)));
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
      // Both make the same driver call; its arguments do not say which of the two was asked for.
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
        return textAndTrue(ParamRole::Report, u"");
      case MethodId::Count:
        return;  // no method: the number is refused before a call gets here
    }
  }

 private:
  // Writes text to the parameter the row gives this role.
  void put(ParamRole role, std::u16string_view text) {
    // A role the row lacks writes nothing. PayByCard's row, for example, sends Card to position 1,
    // OperationId to 3 and Reference to 4.
    for (size_t position = 0; position < static_cast<size_t>(entry_.params.count); ++position) {
      const Param& param = entry_.params[position];
      if (param.role == role && param.written()) putString(memory_, &params_[position], text);
    }
  }

  void textAndTrue(ParamRole role, std::u16string_view text) {
    put(role, text);
    putBool(&result_, true);
  }

  void connect() {
    std::u16string deviceId;
    const bool ok = driver_.connect(deviceId);
    // Written on failure too, so the parameter does not keep what the platform passed in.
    put(ParamRole::DeviceId, deviceId);
    putBool(&result_, ok);
  }

  void lastError() {
    put(ParamRole::ErrorText, driver_.lastError());
    // The result is 1 whenever there is an error text and 0 when it is empty; there are no other
    // codes.
    putInt(&result_, driver_.lastError().empty() ? 0 : 1);
  }

  void deviceTest() {
    std::u16string description, secondText;
    const bool ok = driver_.deviceTest(description, secondText);
    put(ParamRole::TestResult, ok ? description : driver_.lastError());
    put(ParamRole::TestDetails, secondText);
    putBool(&result_, ok);
  }

  void payByCard() {
    PaymentOutputs outputs;
    const bool ok = driver_.payByCard(inputs_.number(ParamRole::Amount), outputs);
    if (ok) putPaymentOutputs(outputs);
    putBool(&result_, ok);
  }

  void refundOrCancel() {
    PaymentOutputs outputs;
    // The reference passed here is the caller's; on success putPaymentOutputs replaces it in the
    // same parameter with the one the driver returned.
    const bool ok =
        driver_.refundOrCancel(inputs_.number(ParamRole::Amount), inputs_.text(ParamRole::Reference), outputs);
    if (ok) putPaymentOutputs(outputs);
    putBool(&result_, ok);
  }

  // A failed card operation writes no parameter at all.
  void putPaymentOutputs(const PaymentOutputs& outputs) {
    put(ParamRole::Card, outputs.card);
    put(ParamRole::OperationId, outputs.operationId);
    put(ParamRole::Reference, outputs.referenceNumber);
    put(ParamRole::AuthorizationCode, outputs.authorizationCode);
    put(ParamRole::Reserved, u"");
  }

  PosDriver& driver_;
  IMemoryManager* memory_;
  const MethodEntry& entry_;
  const MethodInputs& inputs_;
  tVariant& result_;
  tVariant* params_;
};

}  // namespace

void dispatchMethod(PosDriver& driver, IMemoryManager* memory, MethodId method, tVariant& result, tVariant* params) {
  // Whatever this call is, the previous call's answer has reached the platform.
  driver.beginCall();
  // Rows run from 0 to 19, so MethodId::Count, which is 20, must have been refused before this
  // line.
  const MethodEntry& entry = MethodTable[static_cast<size_t>(method)];
  const MethodInputs inputs(entry, params);
  CallLog log(driver, entry, inputs);
  Dispatch(driver, memory, entry, inputs, result, params).run();
  log.finish(result, params);
}

}  // namespace tavenor
