// The calling chain of the current thread, for errors that carry it. Taking
// one records return addresses only; their files, lines and function names
// are looked up (in the program's debug information, which may first have
// to be read and inflated) only when the text is asked for, so an error
// that nobody prints costs a walk of the stack and no more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tallyvane::errors {

class CallStack {
 public:
  // At most this many return addresses are kept.
  static constexpr int kMaxFrames = 32;

  // The chain starting `skip` frames above the caller of Capture.
  static CallStack Capture(int skip);

  bool empty() const { return pcs_.empty(); }
  const std::vector<uintptr_t>& addresses() const { return pcs_; }

  // One line per frame, "file:line function\n"; frames without debug
  // information read "?:0" and the symbol name when one is known.
  std::string Text() const;

 private:
  std::vector<uintptr_t> pcs_;
};

}  // namespace tallyvane::errors
