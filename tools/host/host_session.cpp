/*
 * Drives an add-in object through its exported functions and its interface, one line of text at a
 * time, and writes what happened to a report. start() creates and initializes the object, run()
 * sends a line either to a pseudo-call (a name beginning with '@') or to a method found by name,
 * and finish() destroys the object and turns the counters into an exit code. The object, the
 * memory ledger, the bad string count and the failure flag last across lines, so one line can
 * affect later ones and the final code. run() opens a report record, and whichever method handles
 * the line must close it exactly once, through report_.end() or fail().
 */
#include "tools/host/host_session.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/text.h"
#include "tools/host/arguments.h"
#include "tools/host/parameter_names.h"

using namespace platform;

namespace {

// Returns a temporary, so wide(x).c_str() is valid until the end of the full expression, which
// covers the call it is passed to but not a stored pointer.
std::u16string wide(const std::string& text) { return tavenor::utf8ToWide(text); }

// The whole text as a decimal number; one beyond the range of long is held at its limit.
bool toLong(const std::string& text, long& value) {
  // Leading blanks are skipped but trailing ones are not: " 12" is accepted, while "12 " and "12x"
  // fail the end check below. Empty or blank text returns false and leaves value alone.
  const size_t start = text.find_first_not_of(" \t\n\v\f\r");
  if (start == std::string::npos) return false;
  const tavenor::LeadingInteger read =
      tavenor::readLeadingInteger(text, start, std::numeric_limits<long>::min(), std::numeric_limits<long>::max());
  // Written even when the result is false, so callers must test the result before using the
  // number.
  value = static_cast<long>(read.value);
  return read.found && read.end == text.size();
}

// Zeroes the whole struct, padding and unused union bytes included, which matters where values are
// compared with memcmp.
void clear(platform::Value& value) { std::memset(static_cast<void*>(&value), 0, sizeof value); }

}  // namespace

bool HostSession::start(const std::string& className, bool giveMemoryManager, std::string& error) {
  // With no class name given, the whole string from getClassNames() is used as the name.
  const std::u16string name = className.empty() ? std::u16string(exports_.getClassNames()) : wide(className);
  const long created = exports_.getClassObject(name.c_str(), &object_);
  if (created == 0 || object_ == nullptr) {
    error = "GetClassObject gave " + std::to_string(created);
    // Other methods take a non-null object_ as a live object, so a refused creation must not leave
    // a pointer behind.
    object_ = nullptr;
    return false;
  }
  // Made even when it is not handed over here, so that @setmem can give it to the object later.
  // When it is handed over, that happens before init().
  manager_ = makeMemoryManager(ledger_);
  if (giveMemoryManager) objectcalls::setMemManager(object_, manager_.get());
  objectcalls::init(object_, nullptr);
  return true;
}

// Closes the open record, so the caller must return without calling report_.end() again. The flag
// stays set for the rest of the session and makes finish() return 1 unless a memory problem
// outranks it.
void HostSession::fail(const std::string& reason) {
  callFailed_ = true;
  report_.field("error", reportText(wide(reason)));
  report_.end();
}

void HostSession::run(const std::string& line) {
  Tokens tokens;
  std::string error;
  if (!splitCall(line, tokens, error) || tokens.empty()) {
    // There is no usable call name here, so the raw line opens the record that fail() then closes.
    report_.begin(line, {});
    return fail(error.empty() ? "empty call" : error);
  }
  const std::string name = tokens[0];
  // Kept for callMethod(), which passes it to parameterName() when labelling changed parameters.
  method_ = name;
  const Tokens args(tokens.begin() + 1, tokens.end());
  report_.begin(name, args);
  // An empty first token is allowed: name[0] of an empty std::string is a null character, so it
  // goes on to the method lookup.
  if (name[0] == '@') {
    // False means that no branch matched and nothing was reported, so the record is still open for
    // fail() to close.
    if (!pseudoCall(name, args)) fail("unknown pseudo-call or bad arguments");
    return;
  }
  const long index = methodIndex(name);
  if (index >= 0) callMethod(index, args, CallMode::Function);
}

// A result of -1 means the failure is already reported and the record closed; the caller just
// returns.
long HostSession::methodIndex(const std::string& name) {
  if (object_ == nullptr) {
    fail("no object");
    return -1;
  }
  const long index = objectcalls::findMethod(object_, wide(name).c_str());
  if (index < 0) fail("method not found");
  return index;
}

// Takes over a string returned by the object: checks it against the ledger, copies it into a
// report value and releases its block if the ledger owns it. Other pointers are reported but not
// freed. The caller must not use text afterwards.
ReportValue HostSession::takeString(const char16_t* text) {
  if (text == nullptr) return reportNullableText(nullptr);
  // The length comes from scanning for the terminating null, so text must have one.
  const uint32_t length = static_cast<uint32_t>(std::u16string_view(text).size());
  if (!ledger_.isHostString(text, length)) ++badStrings_;
  // Built before the release below, because the view points into the block about to be freed.
  ReportValue value = reportText(std::u16string_view(text, length));
  void* block = const_cast<char16_t*>(text);
  if (ledger_.owns(block)) ledger_.release(&block);
  return value;
}

// Releases a string held in a variant without reporting it, so callers build their report value
// first. Other types and null strings are ignored. The variant keeps its old pointer, which must
// not be read after this.
void HostSession::takeVariant(const platform::Value& value) {
  if (value.vt != VTYPE_PWSTR || value.pwstr.units == nullptr) return;
  if (!ledger_.isHostString(value.pwstr.units, value.pwstr.length)) ++badStrings_;
  void* block = value.pwstr.units;
  if (ledger_.owns(block)) ledger_.release(&block);
}

void HostSession::callMethod(long index, const Tokens& args, CallMode mode) {
  ArgumentList params;
  std::string error;
  for (const std::string& arg : args) {
    // A bad argument ends the call before the object is touched.
    if (!params.add(arg, error)) return fail(error);
  }
  // A snapshot of the structs, not of the text they point to. A parameter counts as changed when
  // its type, number, length or pointer differs; text edited in place behind the same pointer is
  // not noticed.
  std::vector<platform::Value> before(params.data(), params.data() + params.size());
  platform::Value result;
  // If the call fails or has no result slot, the result stays all zero instead of holding stray
  // bytes.
  clear(result);
  bool called = false;
  if (mode == CallMode::Procedure) {
    called = objectcalls::callAsProc(object_, index, params.data(), params.size());
  } else {
    // NullResult still calls the method as a function but passes no place for the result, unlike
    // Procedure, which uses the other entry point.
    platform::Value* resultSlot = mode == CallMode::Function ? &result : nullptr;
    called = objectcalls::callAsFunc(object_, index, resultSlot, params.data(), params.size());
  }
  report_.field("index", reportNumber(index));
  report_.field("callResult", reportBool(called));
  if (mode == CallMode::Function) report_.field("result", reportVariant(result));
  std::vector<ReportValue> changed;
  for (long i = 0; i < params.size(); ++i) {
    const platform::Value& now = params.data()[i];
    if (std::memcmp(&now, &before[i], sizeof now) == 0) continue;
    ReportValue value = reportVariant(now);
    // Drops the opening brace and puts the index in front: for parameter 2, {"x":1} becomes
    // {"param":2,"x":1}. This needs reportVariant() to give a JSON object with at least one
    // member.
    value.json = "{\"param\":" + std::to_string(i) + "," + value.json.substr(1);
    const std::string named = parameterName(method_, i);
    value.text = "param " + std::to_string(i) + (named.empty() ? "" : " (" + named + ")") + " " + value.text;
    changed.push_back(value);
    // Strings the object put into parameters are taken over here, after being copied to the
    // report. Unchanged parameters were skipped above and stay with the argument list.
    takeVariant(now);
  }
  report_.field("changed", reportList(changed));
  // In the other two modes the result is still zeroed, and its null pointer makes this do nothing.
  takeVariant(result);
  reportLastError();
  report_.end();
}

// Calls the object's own GetLastError, which returns the code as its result and the text through
// its one parameter. It adds a field to the record already open and leaves closing it to the
// caller.
void HostSession::reportLastError() {
  const long index = objectcalls::findMethod(object_, u"GetLastError");
  platform::Value result, text;
  clear(result);
  clear(text);
  if (index < 0 || !objectcalls::callAsFunc(object_, index, &result, &text, 1)) {
    report_.field("lastError", {"null", "unavailable"});
    return;
  }
  // The message must be built before takeVariant() frees the string it reads.
  const ReportValue message = text.vt == VTYPE_PWSTR
                                  ? reportText(std::u16string_view(text.pwstr.units, text.pwstr.length))
                                  : reportVariant(text);
  takeVariant(text);
  takeVariant(result);
  // A result of another type is reported as code -1.
  const long long number = result.vt == VTYPE_I4 ? result.i4 : -1;
  report_.field("lastError", reportObject({{"code", reportNumber(number)}, {"text", message}}));
}

bool HostSession::pseudoCall(const std::string& name, const Tokens& args) {
  // Tried first so that exported functions can still be called after the object is destroyed.
  if (exportCall(name, args)) return true;
  if (object_ == nullptr) {
    fail("no object");
    // True means handled, not successful: fail() has closed the record, and false would make run()
    // fail it a second time.
    return true;
  }
  return objectCall(name, args);
}

// Calls of the exported functions; they need no live object.
bool HostSession::exportCall(const std::string& name, const Tokens& args) {
  // Filled by toLong() inside a condition below. A known name with the wrong number or form of
  // arguments matches no branch and ends in the final false.
  long number = 0;
  if (name == "@classnames" && args.empty()) {
    report_.field("value", reportNullableText(exports_.getClassNames()));
  } else if (name == "@attachtype" && args.empty()) {
    report_.field("value", reportNumber(exports_.getAttachType()));
  } else if (name == "@capabilities" && args.size() == 1 && toLong(args[0], number)) {
    report_.field("value", reportNumber(exports_.setPlatformCapabilities(static_cast<int>(number))));
  } else if (name == "@getclassobject" && args.size() == 1) {
    // A separate slot keeps the session's object out of this trial; an object created in it is
    // destroyed at once.
    void* slot = nullptr;
    report_.field("value", reportNumber(exports_.getClassObject(wide(args[0]).c_str(), &slot)));
    report_.field("slot", reportBool(slot != nullptr));
    if (slot != nullptr) report_.field("destroyed", reportNumber(exports_.destroyObject(&slot)));
  } else if (name == "@getclassobject-full" && args.size() == 1 && object_ != nullptr) {
    // Passes a slot that is already occupied and reports whether the export left the pointer
    // alone.
    void* const before = object_;
    report_.field("value", reportNumber(exports_.getClassObject(wide(args[0]).c_str(), &object_)));
    report_.field("slotUnchanged", reportBool(object_ == before));
  } else if (name == "@getclassobject-null" && args.size() == 1) {
    report_.field("value", reportNumber(exports_.getClassObject(wide(args[0]).c_str(), nullptr)));
  } else if (name == "@destroy" && args.empty()) {
    // Passed by address, so "slot" shows whether the export reset the pointer. Once it is null,
    // object calls report "no object".
    report_.field("value", reportNumber(exports_.destroyObject(&object_)));
    report_.field("slot", reportBool(object_ != nullptr));
  } else if (name == "@destroy-null" && args.empty()) {
    report_.field("value", reportNumber(exports_.destroyObject(nullptr)));
  } else if (name == "@failalloc" && args.size() == 1 && (args[0] == "on" || args[0] == "off")) {
    // Stays in force for the lines that follow, until "@failalloc off".
    ledger_.setFailing(args[0] == "on");
  } else {
    return false;
  }
  report_.end();
  return true;
}

// Calls of the object's interface operations other than method calls by name.
bool HostSession::objectCall(const std::string& name, const Tokens& args) {
  long a = 0, b = 0;
  // Parsed once for the branches below. For "@propname 1 0", two is true with a = 1 and b = 0.
  // There is no range check here, so an index such as -1 reaches the object as given.
  const bool one = args.size() == 1 && toLong(args[0], a);
  const bool two = args.size() == 2 && toLong(args[0], a) && toLong(args[1], b);
  void* o = object_;
  if (name == "@info" && args.empty()) {
    report_.field("value", reportNumber(objectcalls::getInfo(o)));
  } else if (name == "@init" && args.empty()) {
    report_.field("value", reportBool(objectcalls::init(o, nullptr)));
  } else if (name == "@done" && args.empty()) {
    // object_ stays set, so later lines still reach the object and finish() still destroys it.
    objectcalls::done(o);
  } else if (name == "@setmem" && args.empty()) {
    report_.field("value", reportBool(objectcalls::setMemManager(o, manager_.get())));
  } else if (name == "@setmem-null" && args.empty()) {
    report_.field("value", reportBool(objectcalls::setMemManager(o, nullptr)));
  } else if (name == "@register" && args.empty()) {
    char16_t unset = 0;
    char16_t* extension = &unset;  // to see whether the add-in wrote the pointer at all
    report_.field("value", reportBool(objectcalls::registerExtensionAs(o, &extension)));
    // Tells three outcomes apart: pointer untouched, set to null, or set to a string, which
    // takeString() then takes over.
    report_.field("name", extension == &unset ? ReportValue{"\"(unchanged)\"", "(unchanged)"} : takeString(extension));
  } else if (name == "@register-null" && args.empty()) {
    report_.field("value", reportBool(objectcalls::registerExtensionAs(o, nullptr)));
  } else if (name == "@nprops" && args.empty()) {
    report_.field("value", reportNumber(objectcalls::getNProps(o)));
  } else if (name == "@findprop" && args.size() == 1) {
    report_.field("value", reportNumber(objectcalls::findProp(o, wide(args[0]).c_str())));
  } else if (name == "@propname" && two) {
    report_.field("value", takeString(objectcalls::getPropName(o, a, b)));
  } else if ((name == "@getprop" || name == "@setprop") && one) {
    platform::Value value;
    clear(value);
    value.vt = VTYPE_I4;
    // For @setprop this is the value offered. For @getprop it is a marker: if "variant" still
    // shows 42, the object may not have written anything.
    value.i4 = 42;
    const bool ok = name == "@getprop" ? objectcalls::getPropVal(o, a, &value) : objectcalls::setPropVal(o, a, &value);
    report_.field("value", reportBool(ok));
    report_.field("variant", reportVariant(value));
  } else if (name == "@propreadable" && one) {
    report_.field("value", reportBool(objectcalls::isPropReadable(o, a)));
  } else if (name == "@propwritable" && one) {
    report_.field("value", reportBool(objectcalls::isPropWritable(o, a)));
  } else if (name == "@nmethods" && args.empty()) {
    report_.field("value", reportNumber(objectcalls::getNMethods(o)));
  } else if (name == "@find" && args.size() == 1) {
    report_.field("value", reportNumber(objectcalls::findMethod(o, wide(args[0]).c_str())));
  } else if (name == "@find-null" && args.empty()) {
    report_.field("value", reportNumber(objectcalls::findMethod(o, nullptr)));
  } else if (name == "@name" && two) {
    report_.field("value", takeString(objectcalls::getMethodName(o, a, b)));
  } else if (name == "@nparams" && one) {
    report_.field("value", reportNumber(objectcalls::getNParams(o, a)));
  } else if (name == "@hasretval" && one) {
    report_.field("value", reportBool(objectcalls::hasRetVal(o, a)));
  } else if (name == "@defvalue" && two) {
    platform::Value value;
    // Filled with a nonzero pattern so that "cleared" is true only if the call itself zeroed the
    // whole struct; starting from zeros would hide a call that wrote nothing.
    std::memset(static_cast<void*>(&value), 0x5A, sizeof value);
    report_.field("value", reportBool(objectcalls::getParamDefValue(o, a, b, &value)));
    platform::Value empty;
    clear(empty);
    report_.field("cleared", reportBool(std::memcmp(&value, &empty, sizeof value) == 0));
  } else if (name == "@locale" && args.size() == 1) {
    objectcalls::setLocale(o, wide(args[0]).c_str());
  } else if (name == "@language" && args.size() == 1) {
    objectcalls::setUserInterfaceLanguageCode(o, wide(args[0]).c_str());
  } else if (name == "@destroy-via" && one && a >= 0 && a <= 3) {
    objectcalls::destroyThrough(o, static_cast<int>(a));
    // The object is gone but the pointer was passed by value, so it is reset here; otherwise
    // finish() would destroy the object again.
    object_ = nullptr;
  } else if (name == "@call" && !args.empty() && toLong(args[0], a)) {
    // Uses the index as given, with no lookup by name. callMethod() closes the record, so this
    // returns without reaching the shared report_.end() below.
    callMethod(a, Tokens(args.begin() + 1, args.end()), CallMode::Function);
    return true;
  } else if ((name == "@proc" || name == "@nullresult") && !args.empty()) {
    const long index = methodIndex(args[0]);
    if (index >= 0) {
      callMethod(index, Tokens(args.begin() + 1, args.end()),
                 name == "@proc" ? CallMode::Procedure : CallMode::NullResult);
    }
    return true;
  } else if (name == "@nullparams" && args.size() == 2 && toLong(args[1], b)) {
    // The first argument is a method name and the second a parameter count, which is passed along
    // with a null array: "@nullparams Foo 2" claims two parameters and supplies none.
    const long index = methodIndex(args[0]);
    if (index < 0) return true;
    platform::Value result;
    clear(result);
    report_.field("callResult", reportBool(objectcalls::callAsFunc(o, index, &result, nullptr, b)));
    report_.field("result", reportVariant(result));
    takeVariant(result);
    reportLastError();
  } else {
    return false;
  }
  report_.end();
  return true;
}

int HostSession::finish() {
  report_.begin("@end", {});
  // Destroyed before the counters are read, so that blocks freed during destruction are not
  // counted as leaked. The field is absent when no object is left.
  if (object_ != nullptr) report_.field("destroyObject", reportNumber(exports_.destroyObject(&object_)));
  report_.field("allocations", reportNumber(static_cast<long long>(ledger_.allocations())));
  report_.field("frees", reportNumber(static_cast<long long>(ledger_.frees())));
  report_.field("leaked", reportNumber(static_cast<long long>(ledger_.leaked())));
  report_.field("doubleFrees", reportNumber(static_cast<long long>(ledger_.doubleFrees())));
  report_.field("badStrings", reportNumber(static_cast<long long>(badStrings_)));
  report_.end();
  // Memory problems outrank failed calls: one leak together with a failed call gives 3, a failed
  // call alone gives 1, and neither gives 0.
  if (ledger_.leaked() != 0 || ledger_.doubleFrees() != 0 || badStrings_ != 0) return 3;
  return callFailed_ ? 1 : 0;
}
