// Helpers for the desktop tests: bindings in a sandboxed data folder driven
// through the dispatcher with JSON in and out, events recorded, and
// operation kinds whose work a test controls.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "appliance/test_support.h"
#include "desktop/bindings.h"
#include "desktop/dispatcher.h"
#include "logger/logger.h"

namespace tallyvane::desktop::testing {

using nlohmann::json;

// 32 lower-case hexadecimal digits.
inline bool IsJobID(const std::string& s) {
  if (s.size() != 32) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// UTC time text: "YYYY-MM-DDTHH:MM:SS", an optional fraction without
// trailing zeros, and "Z".
inline bool IsTimeText(const std::string& s) {
  const std::string shape = "dddd-dd-ddTdd:dd:dd";
  if (s.size() < shape.size() + 1 || s.back() != 'Z') return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(s[i])) : s[i] != shape[i])
      return false;
  }
  std::string rest = s.substr(shape.size(), s.size() - shape.size() - 1);
  if (rest.empty()) return true;
  if (rest[0] != '.' || rest.size() < 2 || rest.size() > 10 || rest.back() == '0') return false;
  for (size_t i = 1; i < rest.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(rest[i]))) return false;
  }
  return true;
}

// The line of `text` holding `needle`, or "".
inline std::string LineWith(const std::string& text, const std::string& needle) {
  size_t at = text.find(needle);
  if (at == std::string::npos) return "";
  size_t begin = text.rfind('\n', at);
  begin = begin == std::string::npos ? 0 : begin + 1;
  size_t end = text.find('\n', at);
  return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

// Replaces the work of one operation kind of `b` for the life of the guard.
class RunnerGuard {
 public:
  RunnerGuard(DesktopBindings& b, std::string kind, OperationRunner runner)
      : b_(b), kind_(std::move(kind)), old_(b.operationRunnerFor(kind_)) {
    b_.setOperationRunner(kind_, std::move(runner));
  }
  ~RunnerGuard() { b_.setOperationRunner(kind_, old_); }
  RunnerGuard(const RunnerGuard&) = delete;
  RunnerGuard& operator=(const RunnerGuard&) = delete;

 private:
  DesktopBindings& b_;
  std::string kind_;
  OperationRunner old_;
};

// Work that runs until its context ends (or, with `ignoreCancel`, until
// released), then answers the context's error.
struct Blocker {
  std::atomic<bool> released{false};
  std::atomic<bool> entered{false};
  bool ignoreCancel = false;
  void waitEntered() const {
    while (!entered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  OperationRunner runner() {
    return [this](DesktopBindings&, const json&) -> base::Result<OperationWork> {
      return [this](const Ctx& ctx) -> OperationOutcome {
        entered = true;
        while (!released.load() && (ignoreCancel || !ctx.context.Done()))
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (auto e = ctx.context.Err()) return {"", *e};
        return {R"({"done":true})", std::nullopt};
      };
    };
  }
};

// Work that ends at once with `result` or `error`.
inline OperationRunner instant(std::string result, std::string error = "") {
  return [result, error](DesktopBindings&, const json&) -> base::Result<OperationWork> {
    return [result, error](const Ctx&) -> OperationOutcome {
      if (!error.empty()) return {"", base::Error(error)};
      return {result, std::nullopt};
    };
  };
}

class Desk {
 public:
  // `facade`: the hooks of the facade the bindings make; `engines`: stand-ins
  // for the engines a test replaces.
  explicit Desk(bool start = true, appliance::Hooks facade = {}, Engines engines = {}) {
    ShellHooks hooks;
    hooks.emit = [this](const std::string& name, const std::string& payload) {
      std::lock_guard lock(mu_);
      events_.emplace_back(name, payload);
    };
    hooks.dialog = [this](const DialogRequest& r) -> base::Result<std::vector<std::string>> {
      std::lock_guard lock(mu_);
      dialogs_.push_back(r);
      if (dialogError_) return base::Fail(*dialogError_);
      return dialogAnswer_;
    };
    bindings_ = std::make_shared<DesktopBindings>(hooks, std::move(facade), std::move(engines));
    dispatcher_ = std::make_unique<Dispatcher>(bindings_);
    if (start) bindings_->Startup();
  }

  DesktopBindings& b() { return *bindings_; }
  const Dispatcher& d() { return *dispatcher_; }
  const appliance::testing::Sandbox& sandbox() const { return sandbox_; }

  // The result of a call that must succeed, parsed.
  json ok(std::string_view method, std::initializer_list<json> list = {}) {
    json args = json::array();
    for (const json& a : list) args.push_back(a);
    auto r = dispatcher_->Call(method, args.dump());
    EXPECT_TRUE(r) << method << " " << args.dump() << ": " << (r ? "" : r.error().Message());
    if (!r) return json();
    return json::parse(*r);
  }
  // The error text of a call that must fail.
  std::string fails(std::string_view method, std::initializer_list<json> list = {}) {
    json args = json::array();
    for (const json& a : list) args.push_back(a);
    auto r = dispatcher_->Call(method, args.dump());
    EXPECT_FALSE(r) << method << " " << args.dump() << " answered " << (r ? *r : "");
    return r ? "" : r.error().Message();
  }
  // Polls until the operation has ended; its last status.
  json waitEnded(const std::string& id) {
    for (int i = 0; i < 6000; ++i) {
      json s = ok("GetOperation", {id});
      if (s.value("state", "") != "running") return s;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "operation " << id << " did not end";
    return json();
  }
  json start(const json& request) { return ok("StartOperation", {request}); }

  std::vector<std::pair<std::string, std::string>> events() {
    std::lock_guard lock(mu_);
    return events_;
  }
  std::vector<DialogRequest> dialogs() {
    std::lock_guard lock(mu_);
    return dialogs_;
  }
  void answerDialogs(std::vector<std::string> a) {
    std::lock_guard lock(mu_);
    dialogAnswer_ = std::move(a);
  }
  void failDialogs(std::string text) {
    std::lock_guard lock(mu_);
    dialogError_ = std::move(text);
  }

 private:
  appliance::testing::Sandbox sandbox_;
  std::mutex mu_;
  std::vector<std::pair<std::string, std::string>> events_;
  std::vector<DialogRequest> dialogs_;
  std::vector<std::string> dialogAnswer_;
  std::optional<std::string> dialogError_;
  std::shared_ptr<DesktopBindings> bindings_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

// Sends the process-wide log into a file for the life of the guard.
class LogCapture {
 public:
  LogCapture() : old_(logger::GlobalLogger()) {
    auto log = logger::New(logger::LogLevel::INFO, true, dir_ / "app.log", 0, true);
    EXPECT_TRUE(log);
    if (log) logger::SetGlobalLogger(*log);
  }
  ~LogCapture() { logger::SetGlobalLogger(old_); }
  std::string text() const {
    std::error_code ec;
    if (!std::filesystem::exists(dir_ / "app.log", ec)) return "";
    return tallyvane::testing::ReadText(dir_ / "app.log");
  }

 private:
  tallyvane::testing::TempDir dir_;
  std::shared_ptr<logger::Logger> old_;
};

}  // namespace tallyvane::desktop::testing
