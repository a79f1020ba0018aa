// The dispatcher: one table from page method name to the parameters it takes
// and a function of the JSON array of positional arguments, answering JSON
// text or an error text the page shows. The arguments are checked against
// the parameters before the function runs. Methods are added by area
// (Register<Area>Methods).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/json_value.h"
#include "desktop/bindings.h"
#include "desktop/page_writer.h"

namespace tallyvane::desktop {

// What one positional argument of a method must be: a text, a list of
// texts, a whole number that fits an int, true or false, or a JSON object (a
// request record).
enum class Param { Text, Texts, Integer, Flag, Object };

// The positional arguments of one call. The dispatcher checks them against
// the method's parameters before the method runs, so a method reads each
// argument as the kind it declared; reading one as another kind throws,
// which the dispatcher answers as the call's error.
class Args {
 public:
  Args(std::string_view method, const base::JsonValue& array) : method_(method), a_(array) {}

  // The count, then each argument in turn: "NAME takes N argument(s), got M"
  // or "argument I of NAME must be ..." for the first that is not right.
  [[nodiscard]] base::Status Check(std::span<const Param> params) const;

  std::string Text(size_t i) const;
  std::vector<std::string> Texts(size_t i) const;
  int Integer(size_t i) const;
  bool Flag(size_t i) const;
  const base::JsonValue& Object(size_t i) const;

 private:
  [[nodiscard]] base::Status check(size_t i, Param p) const;
  std::string_view method_;
  const base::JsonValue& a_;
};

using MethodFunc = std::function<base::Result<std::string>(DesktopBindings&, const Args&)>;

struct Method {
  std::vector<Param> params;
  MethodFunc call;
};

class MethodTable {
 public:
  void Add(std::string name, std::vector<Param> params, MethodFunc f);
  const Method* Find(std::string_view name) const;
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, Method, std::less<>> methods_;
};

// JSON text for the page of a record that has a WriteJson.
template <class T>
std::string ToJsonText(const T& value) {
  base::JsonWriter w = PageJsonWriter();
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
  [[nodiscard]] base::Result<std::string> Call(std::string_view method,
                                               std::string_view argsJson) const;
  // The same with the arguments already read (a JSON array).
  [[nodiscard]] base::Result<std::string> CallParsed(std::string_view method,
                                                     const base::JsonValue& args) const;

  const MethodTable& methods() const { return table_; }
  const std::shared_ptr<DesktopBindings>& bindings() const { return bindings_; }

 private:
  std::shared_ptr<DesktopBindings> bindings_;
  MethodTable table_;
};

}  // namespace tallyvane::desktop
