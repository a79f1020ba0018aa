/*
 * Tests the buffer pool's size, alignment, LIFO reuse, refusal of odd-sized buffers and the cap on
 * idle buffers.
 */
#include "safeio/buffers.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tallyvane::safeio {
namespace {

TEST(VerifyBuffers, AreFourMebibytesOnA64KiBBoundaryAndReused) {
  auto a = GetVerifyBuffer();
  ASSERT_EQ(a->size(), 4194304u);
  // 65536 is kVerifyBufferAlignment.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a->span().data()) % 65536, 0u);
  a->span().back() = 1;  // the whole span is usable
  const uint8_t* where = a->span().data();
  size_t idle = IdleVerifyBuffers();
  PutVerifyBuffer(std::move(a));
  EXPECT_EQ(IdleVerifyBuffers(), idle + 1);
  auto b = GetVerifyBuffer();
  // The same address shows the buffer just returned is the one handed out next.
  EXPECT_EQ(b->span().data(), where);
  EXPECT_EQ(IdleVerifyBuffers(), idle);
}

TEST(VerifyBuffers, OnlyFullSizeBuffersGoBackAndThePoolStaysSmall) {
  size_t idle = IdleVerifyBuffers();
  // A 64 KiB buffer has the wrong size and is dropped, and a null pointer is ignored.
  PutVerifyBuffer(std::make_unique<AlignedBuffer>(65536));
  PutVerifyBuffer(nullptr);
  EXPECT_EQ(IdleVerifyBuffers(), idle);
  for (int i = 0; i < 20; ++i) PutVerifyBuffer(std::make_unique<AlignedBuffer>(kVerifyBufferSize));
  // 20 returns against a cap of 8. The pool is then drained so other tests start with it empty.
  EXPECT_LE(IdleVerifyBuffers(), 8u);
  while (IdleVerifyBuffers() > 0) (void)GetVerifyBuffer();
}

}  // namespace
}  // namespace tallyvane::safeio
