// The control interface under /emulator/: plain GET or POST requests whose parameters are in the
// query (or a form body), answered with JSON. README.md documents every call.
#include "emulator_server.h"
#include "json_writer.h"

#include <httplib.h>

#include <cerrno>
#include <cstdlib>
#include <map>

namespace tavenor::emulator {

namespace {

constexpr const char* JsonType = "application/json; charset=utf-8";

// Reads control parameters, remembering the first malformed one.
class Params {
 public:
  // Only a reference to the request is kept, so a Params must not outlive the request it reads.
  explicit Params(const httplib::Request& request) : request_(request) {}

  bool has(const char* name) const { return request_.has_param(name); }
  std::string text(const char* name) const { return request_.get_param_value(name); }

  // Leaves `value` alone when the parameter is absent.
  void integer(const char* name, long long& value, long long min, long long max) {
    if (!has(name)) return;
    std::string raw = text(name);
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old value would make
    // a good number look bad.
    errno = 0;
    long long parsed = std::strtoll(raw.c_str(), &end, 10);
    // "*end" finds text left after the number: "12a" stops at "a" and is refused, not read as 12.
    // An empty value is tested by itself because strtoll returns 0 for it with nothing left over.
    if (raw.empty() || *end != '\0' || errno != 0 || parsed < min || parsed > max) {
      fail(std::string(name) + " must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
      return;
    }
    value = parsed;
  }
  void integer(const char* name, int& value, long long min, long long max) {
    // Starting from the present value means an absent or malformed parameter writes back what was
    // there. The range given by the caller must fit an int, as the cast below does not check it.
    long long wide = value;
    integer(name, wide, min, max);
    value = static_cast<int>(wide);
  }
  void flag(const char* name, bool& value) {
    if (!has(name)) return;
    std::string raw = text(name);
    // A parameter given without a value, as in "?apply", counts as true.
    if (raw == "1" || raw == "true" || raw == "yes" || raw.empty()) {
      value = true;
    } else if (raw == "0" || raw == "false" || raw == "no") {
      value = false;
    } else {
      fail(std::string(name) + " must be true or false");
    }
  }
  void outcomeKind(const char* name, OutcomeKind& kind, bool finalOnly = false) {
    if (!has(name)) return;
    OutcomeKind parsed;
    bool valid = parseOutcomeKind(text(name), parsed);
    // finalOnly leaves out unknown and manual. parsed is read only after parseOutcomeKind has
    // succeeded, since it has no value before that.
    if (valid && finalOnly) valid = parsed != OutcomeKind::Unknown && parsed != OutcomeKind::Manual;
    if (!valid) {
      fail(std::string(name) + (finalOnly ? " must be card, qr, alaqan, decline or cancel"
                                          : " must be card, qr, alaqan, decline, cancel, unknown or manual"));
      return;
    }
    kind = parsed;
  }
  // The fields of an outcome; `kindName` names the parameter that holds its kind.
  void outcome(const char* kindName, Outcome& outcome) {
    // Only the name of the kind differs between callers: "auto" for config, "kind" for outcome and
    // resolve. Whatever the request does not name keeps the value the caller put in, so defaults
    // must be set before this is called.
    outcomeKind(kindName, outcome.kind);
    integer("delayMs", outcome.delayMs, 0, 3600000);
    if (has("subStatus")) outcome.subStatus = text("subStatus");
    if (has("message")) outcome.message = text("message");
    outcomeKind("then", outcome.then, true);
    flag("noTransactionId", outcome.noTransactionId);
    // Any value other than "upper" sets this to false; no value is refused here.
    if (has("methodCase")) outcome.upperMethod = text("methodCase") == "upper";
  }
  void require(const char* name) {
    if (!has(name)) fail(std::string(name) + " is required");
  }
  void fail(const std::string& message) {
    // Reading goes on after a failure, and later messages are dropped. An action must therefore
    // look at error() before it changes anything.
    if (error_.empty()) error_ = message;
  }
  const std::string& error() const { return error_; }

 private:
  const httplib::Request& request_;
  std::string error_;
};

void answer(httplib::Response& response, int status, const std::string& json) {
  response.status = status;
  response.set_content(json, JsonType);
}

std::string okJson(const char* countName = nullptr, long long count = 0) {
  JsonWriter json;
  json.beginObject().boolean("ok", true);
  // The number is written only when it has a name, so okJson() answers with "ok" alone.
  if (countName != nullptr) json.num(countName, count);
  json.endObject();
  return json.text();
}

std::string errorJson(const std::string& error) {
  JsonWriter json;
  json.beginObject().boolean("ok", false).str("error", error).endObject();
  return json.text();
}

}  // namespace

// The part of the path after the prefix picks an action from the table. The action reads its
// parameters through Params and returns JSON, which is sent with status 200 unless Params holds an
// error; then the text is thrown away and the error goes out with status 400. An action may thus
// end with okJson() even after a bad parameter.
void EmulatorServer::handleControl(const httplib::Request& request, httplib::Response& response) {
  using Action = std::function<std::string(Params&)>;
  const std::map<std::string, Action> actions = {
      {"state",
       [this](Params&) {
         JsonWriter json;
         json.beginObject().str("url", url()).key("terminal").raw(model_.stateJson());
         json.key("faultPlan").raw(faults_.json());
         json.key("log").beginObject().num("lastSeq", log_.lastSeq()).endObject().endObject();
         return json.text();
       }},
      {"log",
       [this](Params& p) {
         long long since = 0;
         p.integer("since", since, 0, INT64_MAX);
         return log_.json(since);
       }},
      {"reset",
       [this](Params&) {
         model_.reset();
         faults_.clear();
         log_.clear();
         return okJson();
       }},
      {"config",
       [this](Params& p) {
         // The changes are made on a copy that starts from the settings in force, so parameters
         // left out keep their values. The copy is handed back only when every parameter was well
         // formed: one bad value leaves the whole configuration as it was.
         ModelSettings settings = model_.settings();
         p.outcome("auto", settings.autoOutcome);
         if (p.text("registerDelayMs") == "manual") {
           // "manual" is another way to write -1, which the numeric form below accepts as well.
           settings.registerDelayMs = -1;
         } else {
           p.integer("registerDelayMs", settings.registerDelayMs, -1, 3600000);
         }
         p.integer("tokenLifetimeSec", settings.tokenLifetimeSec, 0, 10LL * 366 * 86400);
         p.flag("allowReregister", settings.allowReregister);
         if (p.has("serialNum")) settings.device.serialNum = p.text("serialNum");
         if (p.has("terminalId")) settings.device.terminalId = p.text("terminalId");
         if (p.has("posNum")) settings.device.posNum = p.text("posNum");
         if (p.error().empty()) model_.setSettings(settings);
         return okJson();
       }},
      {"register/allow",
       [this](Params& p) {
         long long id = 0;
         p.integer("id", id, 1, INT64_MAX);
         // The empty string never reaches the client, because the error already set turns the
         // answer into a 400. The return is needed so that a malformed id does not decide
         // registrations with id still 0.
         if (!p.error().empty()) return std::string();
         // An id that was not given arrives as 0, which no request can send since the range starts
         // at 1; a name not given arrives as an empty string.
         return okJson("count", model_.decideRegistrations(p.text("name"), id, true));
       }},
      {"register/reject",
       [this](Params& p) {
         long long id = 0;
         p.integer("id", id, 1, INT64_MAX);
         if (!p.error().empty()) return std::string();
         // The same call as for allowing, with false as the decision; the answer carries the count
         // it returns.
         return okJson("count", model_.decideRegistrations(p.text("name"), id, false));
       }},
      {"outcome",
       [this](Params& p) {
         Outcome outcome;
         // The automatic outcome's delay is the default here, so it must be set before the
         // parameters are read: a delayMs in the request then replaces it.
         outcome.delayMs = model_.settings().autoOutcome.delayMs;
         p.require("kind");
         p.outcome("kind", outcome);
         long long count = 1;
         p.integer("count", count, 1, 1000);
         // count is at most 1000 by now, so the cast to int loses nothing.
         if (p.error().empty()) model_.queueOutcome(outcome, static_cast<int>(count));
         return okJson();
       }},
      {"resolve",
       [this](Params& p) {
         Outcome outcome;
         p.require("kind");
         p.outcome("kind", outcome);
         std::string error;
         // resolve runs only with well-formed parameters. When it refuses, its own error goes
         // through fail and becomes a 400 despite the okJson() below.
         if (p.error().empty() && !model_.resolve(p.text("processId"), outcome, error)) p.fail(error);
         return okJson();
       }},
      {"session/expire", [this](Params& p) { return okJson("count", model_.expireSessions(p.text("name"))); }},
      {"session/revoke", [this](Params& p) { return okJson("count", model_.revokeSessions(p.text("name"))); }},
      {"fault",
       [this](Params& p) {
         Fault fault;
         p.require("path");
         p.require("kind");
         fault.path = p.text("path");
         // rfind with position 0 tests for a prefix: "/v2/status" passes and "/status" does not. A
         // missing path is left to require, which has already recorded it.
         if (p.has("path") && fault.path != "*" && fault.path.rfind("/v2/", 0) != 0) {
           p.fail("path must be an API path such as /v2/status, or *");
         }
         if (p.has("kind") && !parseFaultKind(p.text("kind"), fault.kind)) {
           p.fail("kind must be delay, close, reset, nonjson, big, redirect, error or unauthorized");
         }
         long long call = 1;
         long long count = 1;
         p.integer("call", call, 1, INT32_MAX);
         p.integer("count", count, 1, INT32_MAX);
         p.integer("ms", fault.delayMs, 0, 3600000);
         p.integer("http", fault.httpStatus, 100, 599);
         // Every 32-bit number is a valid statusCode, so none is left to mean "not given"; this
         // flag tells the two apart.
         fault.statusCodeGiven = p.has("statusCode");
         p.integer("statusCode", fault.statusCode, INT32_MIN, INT32_MAX);
         fault.body = p.text("body");
         fault.errorText = p.text("errorText");
         fault.message = p.text("message");
         fault.location = p.text("location");
         p.flag("apply", fault.apply);
         // The fault joins the plan only after all its parameters were read without an error, so a
         // refused call leaves the plan unchanged.
         if (p.error().empty()) faults_.add(fault, call, count);
         return okJson();
       }},
      {"faults/clear",
       [this](Params&) {
         faults_.clear();
         return okJson();
       }},
  };

  const std::string prefix = "/emulator/";
  // "/emulator/register/allow" becomes "register/allow", the slash being part of the key. The path
  // must begin with the prefix: substr cuts by length without comparing and throws when the path
  // is shorter.
  std::string name = request.path.substr(prefix.size());
  auto action = actions.find(name);
  if (action == actions.end()) {
    answer(response, 404, errorJson("no control call " + request.path));
  } else {
    Params params(request);
    // Parameters are checked while the action reads them, so params.error() says something only
    // after this call. A parameter the action does not read is ignored.
    std::string json = action->second(params);
    if (params.error().empty()) {
      answer(response, 200, json);
    } else {
      answer(response, 400, errorJson(params.error()));
    }
  }
  // The screen page reads the state several times a second; only calls that change something
  // are worth a console line.
  if (name != "state" && name != "log") printLine(request, response.status, -1, "");
}

}  // namespace tavenor::emulator
