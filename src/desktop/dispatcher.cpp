/*
 * Turns a page call, given as a method name and JSON argument text, into a run of the matching
 * handler on the shared bindings, and hands back the handler's JSON text or an error. Call parses
 * the text into JSON under the byte and depth limits; CallParsed finds the method and checks that
 * the arguments form an array. It then checks the argument count and the kind of each argument
 * against the method's Param list before the handler runs. Handlers read arguments through the
 * typed getters of Args, which assume Check has passed. The constructor fills the table once, one
 * Register call after another and then the optional extra hook.
 */
#include "desktop/dispatcher.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <stdexcept>

#include "base/format.h"
#include "base/json_read.h"

namespace tallyvane::desktop {

namespace {

// Singular only for exactly one; 0 gives "arguments".
std::string plural(size_t n) { return n == 1 ? "argument" : "arguments"; }

}  // namespace

// The count is checked first, for example "M takes 2 arguments, got 3"; then the arguments are
// checked in order and the first mismatch is returned.
base::Status Args::Check(std::span<const Param> params) const {
  if (a_.size() != params.size()) {
    size_t n = params.size();
    return base::Fail(std::string(method_) + " takes " + std::to_string(n) + " " + plural(n) +
                      ", got " + std::to_string(a_.size()));
  }
  for (size_t i = 0; i < params.size(); ++i) {
    if (auto ok = check(i, params[i]); !ok) return ok;
  }
  return {};
}

base::Status Args::check(size_t i, Param p) const {
  const base::JsonValue& v = a_[i];
  bool fits = false;
  std::string_view want;
  switch (p) {
    case Param::Text:
      fits = v.is_string();
      want = "a text";
      break;
    case Param::Texts:
      fits = v.is_array() && std::all_of(v.begin(), v.end(),
                                         [](const base::JsonValue& e) { return e.is_string(); });
      want = "a list of texts";
      break;
    case Param::Integer:
      // Read by sign, so a large unsigned number is not taken for a small
      // negative one.
      if (v.is_number_unsigned()) {
        // An unsigned value fits only up to INT32_MAX; 3000000000 is refused rather than wrapped.
        fits = v.get<uint64_t>() <= INT32_MAX;
      } else if (v.is_number_integer()) {
        int64_t n = v.get<int64_t>();
        // A signed value must lie within the int range; -5 fits.
        fits = n >= INT32_MIN && n <= INT32_MAX;
      }
      want = "a whole number";
      break;
    case Param::Flag:
      fits = v.is_boolean();
      want = "true or false";
      break;
    case Param::Object:
      fits = v.is_object();
      want = "a JSON object";
      break;
  }
  if (fits) return {};
  // Arguments are numbered from 1 in the message, so index 0 reads "argument 1 of M must be a
  // text".
  return base::Fail("argument " + std::to_string(i + 1) + " of " + std::string(method_) +
                    " must be " + std::string(want));
}

// at() and get() throw on a bad index or kind; CallParsed turns that into a failed call.
std::string Args::Text(size_t i) const { return a_.at(i).get<std::string>(); }

std::vector<std::string> Args::Texts(size_t i) const {
  return a_.at(i).get<std::vector<std::string>>();
}

int Args::Integer(size_t i) const { return a_.at(i).get<int>(); }

bool Args::Flag(size_t i) const { return a_.at(i).get<bool>(); }

const base::JsonValue& Args::Object(size_t i) const {
  const base::JsonValue& v = a_.at(i);
  // Checked again here; the exception becomes a failed call in CallParsed.
  if (!v.is_object()) throw std::invalid_argument("argument is not a JSON object");
  return v;
}

void MethodTable::Add(std::string name, std::vector<Param> params, MethodFunc f) {
  // Adding a name that is already present replaces the earlier method.
  methods_[std::move(name)] = Method{std::move(params), std::move(f)};
}

const Method* MethodTable::Find(std::string_view name) const {
  auto it = methods_.find(name);
  return it == methods_.end() ? nullptr : &it->second;
}

std::vector<std::string> MethodTable::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, _] : methods_) names.push_back(name);
  return names;
}

Dispatcher::Dispatcher(std::shared_ptr<DesktopBindings> bindings,
                       const std::function<void(MethodTable&)>& extra)
    : bindings_(std::move(bindings)) {
  RegisterPageCallMethods(table_);
  RegisterDialogMethods(table_);
  RegisterOperationMethods(table_);
  RegisterJobMethods(table_);
  RegisterSettingsMethods(table_);
  RegisterAppMethods(table_);
  RegisterArchiveMethods(table_);
  RegisterFileManagerMethods(table_);
  RegisterCopyMethods(table_);
  // Runs after every built-in registration, so extra can add methods or replace any of them
  // through Add.
  if (extra) extra(table_);
}

base::Result<std::string> Dispatcher::Call(std::string_view method,
                                           std::string_view argsJson) const {
  // The name is checked before the arguments are parsed, so an unknown method is reported even
  // when its arguments are malformed.
  if (table_.Find(method) == nullptr) return base::Fail("unknown method " + base::Quote(method));
  // Empty or blank argument text is taken as an empty array.
  if (base::TrimSpace(argsJson).empty()) argsJson = "[]";
  auto parsed = base::ParseJson(argsJson, {kMaxArgsBytes, kMaxDepth});
  if (!parsed) return base::Fail(base::Error::Wrap("the arguments are not accepted", parsed.error()));
  return CallParsed(method, *parsed);
}

base::Result<std::string> Dispatcher::CallParsed(std::string_view method,
                                                 const base::JsonValue& args) const {
  const Method* m = table_.Find(method);
  if (m == nullptr) return base::Fail("unknown method " + base::Quote(method));
  // Arguments sent as an object or a single value are refused; only an array is read.
  if (!args.is_array()) return base::Fail("the arguments must be a JSON array");
  Args a(method, args);
  if (auto ok = a.Check(m->params); !ok) return base::Fail(ok.error());
  try {
    return m->call(*bindings_, a);
  } catch (const std::exception& e) {
    // A reader that met a value it did not expect; the call fails, nothing else.
    return base::Fail(std::string(method) + ": " + e.what());
  }
}

}  // namespace tallyvane::desktop
