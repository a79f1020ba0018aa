// Writes the PDF of a report that lists many files, each with two
// checksums, and prints how long it took. For scripts/bench-pdf.
//   pdf_bench FILES OUTPUT
#include <fmt/core.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "reports/pdf_report.h"
#include "reports/report.h"
#include "reports/verification_report.h"

int main(int argc, char** argv) {
  using namespace tallyvane;
  if (argc != 3) {
    fmt::print(stderr, "usage: pdf_bench FILES OUTPUT\n");
    return 2;
  }
  // std::atol gives 0 for text that is not a number, so a bad FILES argument writes a report with
  // no rows instead of failing.
  const long n = std::atol(argv[1]);
  reports::Details details;
  details.JobName = "Day 12 A001";
  details.Project = "Bench";
  details.StudioName = "Studio";
  std::vector<reports::HashRow> rows;
  // Each file gets two rows, one sha256 and one xxh3, with the same path and a size of 1 MiB.
  rows.reserve(static_cast<size_t>(n) * 2);
  for (long i = 0; i < n; ++i) {
    // The folder number is i / 1000, so each thousand files share one folder; for example i =
    // 12345 gives /media/card/DCIM/012/A012C12345_240501_R1AB.mov.
    std::string path = fmt::format("/media/card/DCIM/{:03d}/A{:03d}C{:05d}_240501_R1AB.mov", i / 1000, i / 1000, i);
    // The checksum is the hex of i times a constant, zero-padded to the digest's width: 64 digits
    // here, and 16 for the xxh3 row below.
    rows.push_back({path, "sha256", fmt::format("{:064x}", static_cast<unsigned long>(i) * 2654435761u), 1 << 20});
    rows.push_back({path, "xxh3", fmt::format("{:016x}", static_cast<unsigned long>(i) * 40503u), 1 << 20});
  }
  auto built = reports::FromHashList(rows, details);
  if (!built) {
    fmt::print(stderr, "report failed: {}\n", built.error().Message());
    return 1;
  }
  const reports::Report& report = *built;
  // The rows are not needed once the report is built, so their storage is freed before the PDF is
  // written.
  rows.clear();
  rows.shrink_to_fit();
  std::ofstream out(argv[2], std::ios::binary);
  // Timing starts only after the report is built, so the printed time covers WritePDF alone.
  auto start = std::chrono::steady_clock::now();
  auto st = reports::WritePDF(
      [&out](std::string_view bytes) -> base::Status {
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Flushing after each chunk makes a write error show up on the chunk that caused it, and
        // WritePDF receives it as a failed Status.
        if (!out.flush()) return base::Fail("write failed");
        return {};
      },
      report);
  auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!st) {
    fmt::print(stderr, "pdf failed: {}\n", st.error().Message());
    return 1;
  }
  fmt::print("{} files: PDF written in {:.2f} s\n", n, took);
  return 0;
}
