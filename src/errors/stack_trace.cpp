#include "errors/stack_trace.h"

#include <backtrace.h>
#include <cxxabi.h>
#include <fmt/format.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace tallyvane::errors {
namespace {

void IgnoreError(void*, const char*, int) {}

backtrace_state* State() {
  // One state per process, created on first use; libbacktrace keeps it for
  // the life of the program and makes it safe for concurrent callers. It
  // reads the debug information only when a frame is first resolved.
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

int AddAddress(void* data, uintptr_t pc) {
  auto* pcs = static_cast<std::vector<uintptr_t>*>(data);
  pcs->push_back(pc);
  return pcs->size() >= CallStack::kMaxFrames ? 1 : 0;
}

int AddLine(void* data, uintptr_t, const char* file, int line, const char* function) {
  *static_cast<std::string*>(data) +=
      fmt::format("{}:{} {}\n", file ? file : "?", line, Demangle(function));
  return 0;
}

}  // namespace

__attribute__((noinline)) CallStack CallStack::Capture(int skip) {
  CallStack stack;
  backtrace_state* state = State();
  if (state == nullptr) return stack;
  stack.pcs_.reserve(kMaxFrames);
  // +1 leaves out this function itself.
  backtrace_simple(state, skip + 1, AddAddress, IgnoreError, &stack.pcs_);
  return stack;
}

std::string CallStack::Text() const {
  std::string text;
  backtrace_state* state = State();
  if (state == nullptr) return text;
  // An address inside inlined code gives one line per function inlined there.
  for (uintptr_t pc : pcs_) backtrace_pcinfo(state, pc, AddLine, IgnoreError, &text);
  return text;
}

}  // namespace tallyvane::errors
