// Helpers for tests only: a temporary folder removed at the end of the test,
// small file writers, and running a program to capture its output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tallyvane::testing {

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Writes `content` to `path`, creating parent folders.
void WriteText(const std::filesystem::path& path, std::string_view content);
std::string ReadText(const std::filesystem::path& path);

// Sets (or, with nullptr, unsets) an environment variable until the end of
// the scope, then restores what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

struct RunResult {
  int status = -1;  // exit status, or 128+signal
  std::string out;
  std::string err;
};
// Runs argv[0] with the arguments (no shell), with `input` on standard input
// and extra environment entries "NAME=value" added.
RunResult Run(const std::vector<std::string>& argv, std::string_view input = {},
              const std::vector<std::string>& env = {});

// The same pseudo-random bytes for a seed on every run, so a failure can be
// reproduced.
std::vector<uint8_t> RandomData(size_t n, uint32_t seed);
std::string RandomText(size_t n, uint32_t seed);

// The path of a program built in this build tree (for example "tallyvane-cli").
std::filesystem::path BuiltProgram(std::string_view name);
// The repository's testdata/ folder (published test vectors, schemas).
std::filesystem::path TestdataDir();

}  // namespace tallyvane::testing
