// Streaming XXH32 with seed 0, used only to check the 32-bit "xxhash" values
// of older hash lists.
#pragma once

#include <xxhash.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace tallyvane::mhl {

// One XXH32 computation; a new value is the start state for seed 0. Belongs
// to one caller at a time.
class xxh32 {
 public:
  xxh32();
  // Consumes all bytes; never fails.
  void Write(std::span<const uint8_t> data);
  void Write(std::string_view data);
  // The hash of everything written so far; the state is unchanged.
  uint32_t Sum32() const;

 private:
  struct Free {
    void operator()(XXH32_state_t* s) const { XXH32_freeState(s); }
  };
  std::unique_ptr<XXH32_state_t, Free> state_;
};

}  // namespace tallyvane::mhl
