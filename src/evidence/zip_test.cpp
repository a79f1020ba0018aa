/*
 * Tests the ZIP writer and reader against each other and against the unzip and zipinfo tools.
 * Archives from WriteZip are checked for accepted data, recorded modes and times, and ZIP64 end
 * records. ZipReader is checked for member order, the regular flag, reads in any order and a
 * CRC-32 error after the data. It must refuse cut files, non-archives, FIFOs, and local headers
 * that disagree with the directory or members that overlap. The damage cases edit a copy of a
 * one-member archive at fixed header offsets.
 */
#include "evidence/zip.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "base/testing.h"
#include "evidence/test_support.h"

namespace tallyvane::evidence {
namespace {

namespace fs = std::filesystem;
using test::Member;
using test::Tool;
using test::WriteZip;
using testing::TempDir;

// Reads until Read returns 0 or fails. On failure it stores the error in err if one is given and
// still returns the bytes read so far, so tests can check both.
std::string ReadMember(ZipReader& zip, const ZipMember& m, base::Error* err = nullptr) {
  EXPECT_TRUE(zip.OpenMember(m));
  std::string out;
  uint8_t buf[7];  // small reads cross every boundary
  for (;;) {
    auto n = zip.Read(buf);
    if (!n) {
      if (err) *err = n.error();
      return out;
    }
    if (*n == 0) return out;
    out.append(reinterpret_cast<char*>(buf), *n);
  }
}

TEST(Zip, WrittenArchiveIsAcceptedByUnzipAndShowsModesAndTimes) {
  TempDir tmp;
  std::string big = testing::RandomText(300000, 7);
  WriteZip(tmp / "a.zip", {{"README.txt", "hello\n", std::nullopt},
                           {"targets/000001/A001.mov", big},
                           {"targets/000002/\xC3\x84rger.txt", ""}});
  // unzip -t inflates every member and checks its CRC-32; both the exit status and the summary
  // line must show success.
  auto t = Tool({"unzip", "-t", (tmp / "a.zip").string()});
  EXPECT_EQ(t.status, 0) << t.out << t.err;
  EXPECT_NE(t.out.find("No errors detected"), std::string::npos) << t.out;
  auto info = Tool({"zipinfo", (tmp / "a.zip").string()});
  ASSERT_EQ(info.status, 0) << info.err;
  // A member without a mode or time is marked as made on FAT; the others
  // carry -rw------- from Unix and their time (with the extended-timestamp
  // field, the "x"); all are deflated at the fastest level ("defS").
  for (const char* line :
       {"2.0 fat        6 t- defS 80-000-00 00:00 README.txt",
        "-rw-------  2.0 unx   300000 bx defS 26-Mar-14 09:26 targets/000001/A001.mov"}) {
    EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
  }
  // The non-ASCII name must appear as its raw UTF-8 bytes.
  EXPECT_NE(info.out.find("targets/000002/\xC3\x84rger.txt"), std::string::npos) << info.out;
  auto content = Tool({"unzip", "-p", (tmp / "a.zip").string(), "targets/000001/A001.mov"});
  EXPECT_EQ(content.out, big);
}

TEST(Zip, ReaderListsTheCentralDirectoryInOrderAndReadsMembers) {
  TempDir tmp;
  // 2.5 MB is well above the reader's 256 KiB input buffer, so inflating this member takes several
  // refills.
  std::string big = testing::RandomText(2500000, 3);
  WriteZip(tmp / "a.zip", {{"b.txt", "bee"},
                           {"a.txt", big},
                           {"dir/", "", S_IFDIR | 0700},
                           {"link", "b.txt", S_IFLNK | 0777},
                           {"fat.txt", "x", std::nullopt}});
  auto zip = ZipReader::Open(tmp / "a.zip");
  ASSERT_TRUE(zip) << zip.error().Message();
  const auto* members = &zip->Members();
  ASSERT_EQ(members->size(), 5u);
  // "dir/" fails both by its trailing slash and its S_IFDIR bits, and "link" by its S_IFLNK bits.
  // "fat.txt" has no mode and is marked as made on FAT without the folder bit, so it counts as
  // regular.
  const std::vector<std::pair<std::string, bool>> want = {
      {"b.txt", true}, {"a.txt", true}, {"dir/", false}, {"link", false}, {"fat.txt", true}};
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*members)[i].name, want[i].first);
    EXPECT_EQ((*members)[i].regular, want[i].second) << want[i].first;
  }
  EXPECT_EQ((*members)[1].size, big.size());
  // Out of order, and a member left half read before the next.
  EXPECT_EQ(ReadMember(*zip, (*members)[1]), big);
  // One byte of fat.txt is read and the member is left open; ReadMember's OpenMember must close it
  // before reading "b.txt".
  ASSERT_TRUE(zip->OpenMember((*members)[4]));
  uint8_t one[1];
  ASSERT_EQ(*zip->Read(one), 1u);
  EXPECT_EQ(ReadMember(*zip, (*members)[0]), "bee");
  // A link member's data is its target text.
  EXPECT_EQ(ReadMember(*zip, (*members)[3]), "b.txt");
}

TEST(Zip, ACrcThatDoesNotMatchIsAReadError) {
  TempDir tmp;
  WriteZip(tmp / "a.zip", {{"a.txt", "some content"}});
  std::string bytes = testing::ReadText(tmp / "a.zip");
  // Open must still succeed; the bad CRC-32 shows only at the member's end, after all its bytes
  // were returned.
  test::BreakCrc(bytes, "a.txt");
  testing::WriteText(tmp / "a.zip", bytes);
  auto zip = ZipReader::Open(tmp / "a.zip");
  ASSERT_TRUE(zip);
  const auto* members = &zip->Members();
  base::Error err;
  EXPECT_EQ(ReadMember(*zip, (*members)[0], &err), "some content");
  EXPECT_EQ(err.Message(), "zip: checksum error");
}

TEST(Zip, WhatIsNoArchiveIsRefused) {
  TempDir tmp;
  WriteZip(tmp / "a.zip", {{"a.txt", "some content"}});
  std::string bytes = testing::ReadText(tmp / "a.zip");
  // The end record starts 22 bytes from the end. Cutting 10 bytes puts its signature past the last
  // place the backward search looks.
  testing::WriteText(tmp / "cut.zip", bytes.substr(0, bytes.size() - 10));
  // Both this 9-byte file and the empty one are shorter than an end record.
  testing::WriteText(tmp / "text.zip", "just text");
  testing::WriteText(tmp / "empty.zip", "");
  for (const char* name : {"cut.zip", "text.zip", "empty.zip"}) {
    auto zip = ZipReader::Open(tmp / name);
    ASSERT_FALSE(zip) << name;
    EXPECT_EQ(zip.error().Message(), "zip: not a valid zip file");
  }
  // The FIFO is refused when the file is opened, before any read, with the file layer's message
  // rather than the zip one.
  ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
  auto fifo = ZipReader::Open(tmp / "fifo");
  ASSERT_FALSE(fifo);
  EXPECT_EQ(fifo.error().Message(), "open " + (tmp / "fifo").string() + ": not a regular file");
}

// Little-endian field of `bytes` at `at`.
uint32_t Get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}
// Overwrites bytes at `at`, lowest first; the caller keeps them inside b.
void Put(std::string& b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

TEST(Zip, ALocalHeaderAtOddsWithTheDirectoryOrOverlappingMembersAreRefused) {
  TempDir tmp;
  WriteZip(tmp / "good.zip", {{"a.txt", "some content, some content"}});
  const std::string good = testing::ReadText(tmp / "good.zip");
  ASSERT_EQ(Get32(good, 0), 0x04034b50u);  // the one member's local header comes first
  // This assumes the end record carries no comment, so it starts exactly 22 bytes before the end.
  const size_t end = good.size() - 22;
  ASSERT_EQ(Get32(good, end), 0x06054b50u);
  struct Case {
    const char* name;
    std::function<void(std::string&)> spoil;
    std::string want;
  };
  // Local-header offsets used below: 8 method, 14 CRC-32, 18 compressed size, 22 size, and 30 the
  // first byte of the name.
  const Case cases[] = {
      {"local name", [](std::string& b) { b[30] = 'b'; },
       "zip: the local header of \"a.txt\" records another name than the central directory"},
      {"local method", [](std::string& b) { Put(b, 8, 0, 2); },
       "zip: the local header of \"a.txt\" records another compression method than the central "
       "directory"},
      {"local CRC-32", [](std::string& b) { b[14] ^= 0x55; },
       "zip: the local header of \"a.txt\" records another CRC-32 than the central directory"},
      {"local size", [](std::string& b) { Put(b, 22, Get32(b, 22) + 1, 4); },
       "zip: the local header of \"a.txt\" records another size than the central directory"},
      {"local compressed size", [](std::string& b) { Put(b, 18, Get32(b, 18) - 1, 4); },
       "zip: the local header of \"a.txt\" records another size than the central directory"},
      {"two entries for one member's bytes",
       [end](std::string& b) {
         // The one central record is copied, so two entries point at the same local header. The
         // end record's counts (offsets 8 and 10) and directory size (offset 12) are raised to
         // match, while the directory's start stays. The two spans are then equal and overlap.
         const size_t dir_at = Get32(b, end + 16), dir_size = Get32(b, end + 12);
         std::string entry = b.substr(dir_at, dir_size);
         std::string record = b.substr(end);
         b.resize(dir_at + dir_size);
         b += entry;
         Put(record, 8, 2, 2);
         Put(record, 10, 2, 2);
         Put(record, 12, 2 * dir_size, 4);
         b += record;
       },
       "zip: members \"a.txt\" and \"a.txt\" overlap"},
      {"more bytes claimed than deflate can make",
       [](std::string& b) {
         // Both the local size (22) and the central size (dir_at + 24) get the same value, so only
         // the ratio check can fail. For example, 20 compressed bytes claiming 40000 gives 40000 /
         // 1032 = 38 > 21.
         const uint32_t claimed = Get32(b, 18) * 2000;
         Put(b, 22, claimed, 4);
         const size_t dir_at = Get32(b, b.size() - 22 + 16);
         Put(b, dir_at + 24, claimed, 4);
       },
       "zip: \"a.txt\" claims more bytes than its compressed data can hold"},
      {"data running into the directory",
       [](std::string& b) {
         // The compressed size is raised by 40 in both headers so they still agree, and data_at
         // plus that size passes the directory's start.
         Put(b, 18, Get32(b, 18) + 40, 4);
         const size_t dir_at = Get32(b, b.size() - 22 + 16);
         Put(b, dir_at + 20, Get32(b, dir_at + 20) + 40, 4);
       },
       "zip: the data of \"a.txt\" runs into the central directory"},
  };
  // Each case spoils its own fresh copy of the good bytes.
  for (const Case& c : cases) {
    std::string bytes = good;
    c.spoil(bytes);
    testing::WriteText(tmp / "bad.zip", bytes);
    auto zip = ZipReader::Open(tmp / "bad.zip");
    ASSERT_FALSE(zip) << c.name;
    EXPECT_EQ(zip.error().Message(), c.want) << c.name;
  }
  // The untouched archive still opens, so each refusal above came from its spoiling.
  EXPECT_TRUE(ZipReader::Open(tmp / "good.zip"));
}

TEST(Zip, MoreThan65535EntriesGetTheZip64EndRecords) {
  TempDir tmp;
  std::vector<Member> members;
  // 65546 entries exceed the 16-bit count in the classic end record, so the count has to come from
  // the ZIP64 end record.
  constexpr size_t kCount = 65536 + 10;
  for (size_t i = 0; i < kCount; ++i) members.push_back({std::to_string(i), "", std::nullopt});
  WriteZip(tmp / "many.zip", members);
  auto t = Tool({"unzip", "-tq", (tmp / "many.zip").string()});
  EXPECT_EQ(t.status, 0) << t.out << t.err;
  auto zip = ZipReader::Open(tmp / "many.zip");
  ASSERT_TRUE(zip) << zip.error().Message();
  const auto* listed = &zip->Members();
  ASSERT_EQ(listed->size(), kCount);
  // The last name shows the whole directory was walked, not just a count read.
  EXPECT_EQ(listed->back().name, std::to_string(kCount - 1));
}

}  // namespace
}  // namespace tallyvane::evidence
