/*
 * Puts archive paths in one order and matches them. comparePaths walks both paths one component at
 * a time with cutComponent. The first pair of components that differ settles the result: their
 * lower-cased bytes decide, and their raw bytes break a tie. samePath and isUnder ignore letter
 * case through lowerPath, while atOrUnderExact compares raw bytes.
 */
#include "archive/paths.h"

#include "mhl/text.h"

namespace tallyvane::archive {
namespace {

int Sign(int v) { return (v > 0) - (v < 0); }

int CompareBytes(std::string_view a, std::string_view b) { return Sign(a.compare(b)); }

}  // namespace

std::string lowerPath(std::string_view path) { return mhl::lowerText(path); }

std::tuple<std::string_view, std::string_view, bool> cutComponent(std::string_view path) {
  size_t slash = path.find('/');
  if (slash == std::string_view::npos) return {path, std::string_view(), false};
  return {path.substr(0, slash), path.substr(slash + 1), true};
}

int comparePaths(std::string_view a, std::string_view b) {
  for (;;) {
    auto [ca, ra, moreA] = cutComponent(a);
    auto [cb, rb, moreB] = cutComponent(b);
    if (ca != cb) {
      // For "A.txt" against "a.txt" the lower-cased forms match, so the raw bytes decide: 'A'
      // sorts before 'a'.
      if (int c = CompareBytes(lowerPath(ca), lowerPath(cb)); c != 0) return c;
      return CompareBytes(ca, cb);
    }
    // Matching components with one path ending first: "a" against "a/b" gives -1, so a folder
    // sorts before its contents.
    if (!moreA && !moreB) return 0;
    if (!moreA) return -1;
    if (!moreB) return 1;
    a = ra;
    b = rb;
  }
}

bool samePath(std::string_view a, std::string_view b) {
  return a == b || lowerPath(a) == lowerPath(b);
}

bool atOrUnderExact(std::string_view path, std::string_view folder) {
  if (folder.empty()) return true;
  return path == folder ||
         (path.size() > folder.size() && path[folder.size()] == '/' && path.starts_with(folder));
}

bool isUnder(std::string_view path, std::string_view folder) {
  if (folder.empty()) return true;
  // The byte after the folder prefix must be '/', so "ab/c" is not under "a".
  if (folder.size() >= path.size() || path[folder.size()] != '/') return false;
  return samePath(path.substr(0, folder.size()), folder);
}

}  // namespace tallyvane::archive
