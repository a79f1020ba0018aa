/*
 * Fills buffers from the kernel's getrandom and formats bytes as lower-case hex; together they
 * make 32-digit random ids.
 */
#include "base/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

namespace tallyvane::base {

Status RandomBytes(std::span<uint8_t> out) {
  size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked, so the loop carries on from done.
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::Wrap("read random bytes", SystemError(errno)));
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

std::string RandomHex32() {
  uint8_t bytes[16];
  if (!RandomBytes(bytes)) std::abort();
  return Hex(bytes);
}

std::string Hex(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (uint8_t b : bytes) {
    // The high nibble comes first, so 0xab gives "ab".
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

}  // namespace tallyvane::base
