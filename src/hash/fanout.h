// Several hashers fed from one read loop. With one algorithm, or when the
// caller asks for no threads, the bytes are hashed on the caller's thread as
// they are read; otherwise each algorithm hashes on a thread of its own, so
// a pass with several algorithms takes about as long as the slowest alone.
// The caller reads into the buffer Next() gives and hands it on with
// Commit(); the buffers are reused once every hasher is done with them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "hash/algorithm.h"

namespace tallyvane::hash {

class HashFanOut {
 public:
  // `chunk` is the size of every buffer Next() gives.
  HashFanOut(std::span<const Algorithm> algorithms, size_t chunk, bool threaded);
  // Stops the hashing threads; unhashed buffers are dropped.
  ~HashFanOut();
  HashFanOut(const HashFanOut&) = delete;
  HashFanOut& operator=(const HashFanOut&) = delete;

  // The buffer to read the next piece into; waits while every buffer is
  // still being hashed.
  std::span<uint8_t> Next();
  // Hands the first `n` bytes of the buffer Next() gave to every hasher.
  void Commit(size_t n);
  // Waits until everything committed is hashed; the digests in the order of
  // the algorithms. Nothing may be committed afterwards.
  std::vector<std::vector<uint8_t>> Sums();

 private:
  // A read buffer, left unfilled so that the first read into it is what
  // touches its pages.
  class Buffer {
   public:
    explicit Buffer(size_t size);
    ~Buffer();
    Buffer(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    Buffer& operator=(Buffer&&) = delete;
    std::span<uint8_t> span() const { return {data_, size_}; }

   private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    void* mapped_ = nullptr;  // the mapping holding data_, when it has one of its own
    size_t mappedSize_ = 0;
    size_t capacity_ = 0;  // of a buffer from the heap, which may be larger than size_
  };

  void Run(size_t index);
  void Stop();

  std::vector<std::unique_ptr<Hasher>> hashers_;
  std::vector<Buffer> slots_;
  std::vector<size_t> lengths_;
  std::mutex mu_;
  std::condition_variable data_;   // a piece was committed, or the end came
  std::condition_variable space_;  // a hasher finished a piece
  uint64_t committed_ = 0;
  std::vector<uint64_t> done_;  // pieces each hasher has finished
  bool closing_ = false;
  bool abandon_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace tallyvane::hash
