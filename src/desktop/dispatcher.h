// The dispatcher: one table from page method name to a function of the JSON
// array of positional arguments, answering JSON text or an error text the
// page shows. Methods are added by area (Register<Area>Methods).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "base/json.h"
#include "desktop/bindings.h"

namespace tallyvane::desktop {

// The positional arguments of one call, with checks that name the method.
class Args {
 public:
  Args(std::string_view method, const nlohmann::json& array) : method_(method), a_(array) {}

  size_t size() const { return a_.size(); }
  // Exactly `n` arguments, else "NAME takes N argument(s), got M".
  base::Status Count(size_t n) const;
  // Argument i (from 0) as a text; null is refused like any other type.
  base::Result<std::string> Text(size_t i) const;
  // Argument i as a list of texts, a whole number that fits an int, or true
  // or false.
  base::Result<std::vector<std::string>> Texts(size_t i) const;
  base::Result<int> Integer(size_t i) const;
  base::Result<bool> Flag(size_t i) const;
  // Argument i as a JSON object (a request record).
  base::Result<const nlohmann::json*> Object(size_t i) const;
  const nlohmann::json& at(size_t i) const { return a_.at(i); }
  std::string_view method() const { return method_; }

 private:
  base::Error wrongType(size_t i, std::string_view want) const;
  std::string_view method_;
  const nlohmann::json& a_;
};

using MethodFunc = std::function<base::Result<std::string>(DesktopBindings&, const Args&)>;

class MethodTable {
 public:
  void Add(std::string name, MethodFunc f);
  const MethodFunc* Find(std::string_view name) const;
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, MethodFunc, std::less<>> methods_;
};

// JSON text of a record that has a WriteJson.
template <class T>
std::string ToJsonText(const T& value) {
  base::JsonWriter w;
  WriteJson(w, value);
  return w.Take();
}

// The areas.
void RegisterPageCallMethods(MethodTable& t);
void RegisterDialogMethods(MethodTable& t);
void RegisterOperationMethods(MethodTable& t);
void RegisterJobMethods(MethodTable& t);
void RegisterSettingsMethods(MethodTable& t);
void RegisterAppMethods(MethodTable& t);
void RegisterArchiveMethods(MethodTable& t);
void RegisterFileManagerMethods(MethodTable& t);
void RegisterCopyMethods(MethodTable& t);

class Dispatcher {
 public:
  // The largest argument text taken, and how deep arrays and objects may nest.
  static constexpr size_t kMaxArgsBytes = 16u << 20;
  static constexpr int kMaxDepth = 64;

  // `extra` adds methods of the host (the test page host's own, for one).
  explicit Dispatcher(std::shared_ptr<DesktopBindings> bindings,
                      const std::function<void(MethodTable&)>& extra = {});

  // One page call: method name and the JSON text of the array of positional
  // arguments. Answers the JSON text of the result, or an error whose text
  // the page shows. Blocks; hosts call it on a worker thread of its own.
  base::Result<std::string> Call(std::string_view method, std::string_view argsJson) const;
  // The same with the arguments already read (a JSON array).
  base::Result<std::string> CallParsed(std::string_view method, const nlohmann::json& args) const;

  const MethodTable& methods() const { return table_; }
  const std::shared_ptr<DesktopBindings>& bindings() const { return bindings_; }

 private:
  std::shared_ptr<DesktopBindings> bindings_;
  MethodTable table_;
};

}  // namespace tallyvane::desktop
