#include "desktop/dispatcher.h"

#include <cstdint>
#include <exception>

#include "base/format.h"
#include "base/json_read.h"

namespace tallyvane::desktop {

namespace {

std::string plural(size_t n) { return n == 1 ? "argument" : "arguments"; }

}  // namespace

base::Status Args::Count(size_t n) const {
  if (a_.size() == n) return {};
  return base::Fail(std::string(method_) + " takes " + std::to_string(n) + " " + plural(n) +
                    ", got " + std::to_string(a_.size()));
}

base::Error Args::wrongType(size_t i, std::string_view want) const {
  return base::Error("argument " + std::to_string(i + 1) + " of " + std::string(method_) +
                     " must be " + std::string(want));
}

base::Result<std::string> Args::Text(size_t i) const {
  if (i >= a_.size() || !a_[i].is_string()) return base::Fail(wrongType(i, "a text"));
  return a_[i].get<std::string>();
}

base::Result<std::vector<std::string>> Args::Texts(size_t i) const {
  if (i >= a_.size() || !a_[i].is_array()) return base::Fail(wrongType(i, "a list of texts"));
  std::vector<std::string> out;
  for (const nlohmann::json& v : a_[i]) {
    if (!v.is_string()) return base::Fail(wrongType(i, "a list of texts"));
    out.push_back(v.get<std::string>());
  }
  return out;
}

base::Result<int> Args::Integer(size_t i) const {
  if (i >= a_.size() || !a_[i].is_number_integer()) return base::Fail(wrongType(i, "a whole number"));
  int64_t n = a_[i].get<int64_t>();
  if (n < INT32_MIN || n > INT32_MAX) return base::Fail(wrongType(i, "a whole number"));
  return static_cast<int>(n);
}

base::Result<bool> Args::Flag(size_t i) const {
  if (i >= a_.size() || !a_[i].is_boolean()) return base::Fail(wrongType(i, "true or false"));
  return a_[i].get<bool>();
}

base::Result<const nlohmann::json*> Args::Object(size_t i) const {
  if (i >= a_.size() || !a_[i].is_object()) return base::Fail(wrongType(i, "a JSON object"));
  return &a_[i];
}

void MethodTable::Add(std::string name, MethodFunc f) { methods_[std::move(name)] = std::move(f); }

const MethodFunc* MethodTable::Find(std::string_view name) const {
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
  if (extra) extra(table_);
}

base::Result<std::string> Dispatcher::Call(std::string_view method,
                                           std::string_view argsJson) const {
  if (table_.Find(method) == nullptr) return base::Fail("unknown method " + base::Quote(method));
  if (base::TrimSpace(argsJson).empty()) argsJson = "[]";
  auto parsed = base::ParseJson(argsJson, {kMaxArgsBytes, kMaxDepth});
  if (!parsed) return base::Fail(base::Error::Wrap("the arguments are not accepted", parsed.error()));
  return CallParsed(method, *parsed);
}

base::Result<std::string> Dispatcher::CallParsed(std::string_view method,
                                                 const nlohmann::json& args) const {
  const MethodFunc* f = table_.Find(method);
  if (f == nullptr) return base::Fail("unknown method " + base::Quote(method));
  if (!args.is_array()) return base::Fail("the arguments must be a JSON array");
  try {
    return (*f)(*bindings_, Args(method, args));
  } catch (const std::exception& e) {
    // A reader that met a value it did not expect; the call fails, nothing else.
    return base::Fail(std::string(method) + ": " + e.what());
  }
}

}  // namespace tallyvane::desktop
