#include "errors/stack_trace.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tallyvane::errors {
namespace {

constexpr int kMaxFrames = 32;

void IgnoreError(void*, const char*, int) {}

backtrace_state* State() {
  // One state per process, created on first use; libbacktrace keeps it for
  // the life of the program and makes it safe for concurrent callers.
  static backtrace_state* state = backtrace_create_state(nullptr, 1, IgnoreError, nullptr);
  return state;
}

std::string Demangle(const char* name) {
  if (name == nullptr) return "?";
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> out(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

struct Collector {
  std::string text;
  int frames = 0;
};

int AddFrame(void* data, uintptr_t, const char* file, int line, const char* function) {
  auto* c = static_cast<Collector*>(data);
  c->text += fmt::format("{}:{} {}\n", file ? file : "?", line, Demangle(function));
  return ++c->frames >= kMaxFrames ? 1 : 0;
}

}  // namespace

__attribute__((noinline)) std::string CaptureStackTrace(int skip) {
  Collector c;
  backtrace_state* state = State();
  if (state == nullptr) return {};
  // +1 leaves out this function itself.
  backtrace_full(state, skip + 1, AddFrame, IgnoreError, &c);
  return c.text;
}

}  // namespace tallyvane::errors
