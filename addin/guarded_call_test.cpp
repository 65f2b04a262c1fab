#include "addin/guarded_call.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <sstream>
#include <stdexcept>

#include "addin/variant_values.h"
#include "base/testing/test_env.h"
#include "base/text.h"

namespace tavenor {
namespace {

namespace fs = std::filesystem;

// The faults are real: the sanitizers must not get there first.
#define NO_SANITIZE __attribute__((no_sanitize("address", "undefined")))

NO_SANITIZE void writeThroughNull() {
  volatile int* volatile target = nullptr;
  *target = 1;
}

NO_SANITIZE void divideByZero() {
  volatile int one = 1, zero = 0;
  volatile int quotient = one / zero;
  (void)quotient;
}

void illegalInstruction() { __builtin_trap(); }

// The x86 suite runs under CPU emulation (qemu-user, on a kernel without 32-bit support), where
// the trap number that wine reads from the signal context is not the processor's: an access
// violation arrives as 0xC000001D, a division by zero as 0xC0000090. There only the fact of the
// fault is checked: the code in a text is replaced by "0x?" on both sides.
std::u16string faultKindAsChecked(std::u16string text) {
  if (std::getenv("TAVENOR_EMULATED_CPU") == nullptr) return text;
  const std::u16string marker = u"сбой 0x";
  for (size_t at = text.find(marker); at != std::u16string::npos; at = text.find(marker, at + marker.size())) {
    text.replace(at + marker.size(), 8, u"?");
  }
  return text;
}

class GuardedCallTest : public ::testing::Test {
 protected:
  // The guarded methods act: their call has ended the log's hold before the body runs.
  void SetUp() override { driver.settleLog(); }
  std::string logText() { return env.logText(); }

  testing_support::TestEnv env;
  PosDriver driver{env};
};

struct FailureCase {
  const char* label;
  void (*body)();
  std::u16string lastError;
  std::u16string logLine;
};

TEST_F(GuardedCallTest, ExceptionsAndFaultsBecomeTheDriversErrorAndTheProcessGoesOn) {
  const std::u16string exceptionText = u"Внутренняя ошибка драйвера (исключение, метод ТестУстройства).";
  const std::u16string details = u" Подробности в журнале драйвера.";
  auto fault = [](const char16_t* code) {
    return std::u16string(u"Внутренняя ошибка драйвера (аппаратный сбой ") + code + u", метод ТестУстройства).";
  };
  const FailureCase cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, exceptionText + details, exceptionText + u" не хватило памяти"},
      {"standard exception", [] { throw std::runtime_error("token=secret"); }, exceptionText + details,
       exceptionText + u" std::exception"},
      {"other exception", [] { throw 7; }, exceptionText + details, exceptionText + u" неизвестное исключение"},
      {"access violation", writeThroughNull, fault(u"0xC0000005") + details, fault(u"0xC0000005")},
      {"integer division by zero", divideByZero, fault(u"0xC0000094") + details, fault(u"0xC0000094")},
      {"illegal instruction", illegalInstruction, fault(u"0xC000001D") + details, fault(u"0xC000001D")},
  };
  for (const FailureCase& failure : cases) {
    SCOPED_TRACE(failure.label);
    tVariant result;
    putInt(&result, 12345);
    driver.fail(u"before");
    auto body = [&] { failure.body(); };
    EXPECT_TRUE(guardedCall(driver, u"ТестУстройства", &result, body));
    EXPECT_EQ(result.vt, VTYPE_BOOL);
    EXPECT_FALSE(result.bVal);
    EXPECT_EQ(faultKindAsChecked(driver.lastError()), faultKindAsChecked(failure.lastError));
    EXPECT_NE(faultKindAsChecked(utf8ToWide(logText())).find(faultKindAsChecked(failure.logLine) + u"\r\n"),
              std::u16string::npos);
  }
  EXPECT_EQ(logText().find("secret"), std::string::npos);

  // And the guard is still in working order afterwards.
  tVariant result;
  putInt(&result, 0);
  bool ran = false;
  auto body = [&] {
    ran = true;
    putBool(&result, true);
  };
  driver.fail(u"kept");
  EXPECT_TRUE(guardedCall(driver, u"ТестУстройства", &result, body));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(result.bVal);
  EXPECT_EQ(driver.lastError(), u"kept");
}

TEST_F(GuardedCallTest, WhatTheMethodWroteBeforeTheFaultStaysAndNoResultVariantIsNeeded) {
  tVariant param;
  putInt(&param, 0);
  auto body = [&] {
    putInt(&param, 7);
    writeThroughNull();
  };
  EXPECT_TRUE(guardedCall(driver, u"Подключить", nullptr, body));
  EXPECT_EQ(param.lVal, 7);
  EXPECT_EQ(
      faultKindAsChecked(driver.lastError()),
      faultKindAsChecked(
          u"Внутренняя ошибка драйвера (аппаратный сбой 0xC0000005, метод Подключить). Подробности в журнале драйвера."));
}

}  // namespace
}  // namespace tavenor
