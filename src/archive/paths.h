// The one order of relative paths in the archive ("/"-separated, relative to
// a watched root): component by component, ignoring letter case, so a
// folder sorts before everything in it. Two names that differ only in case
// are different files on Linux: they sort side by side, told apart by their
// bytes, and never compare equal.
#pragma once

#include <string>
#include <string_view>
#include <tuple>

namespace tallyvane::archive {

// Each character's simple lower-case form; bytes that are not UTF-8 are kept.
std::string lowerPath(std::string_view path);

// Negative, 0 or positive. Components are compared lower-cased, byte by
// byte, then (when equal so) by their own bytes; a path that ends first
// sorts first. 0 only for identical paths.
int comparePaths(std::string_view a, std::string_view b);

// The text before the first "/", the rest after it, and whether there was one.
std::tuple<std::string_view, std::string_view, bool> cutComponent(std::string_view path);

// Equal after lower-casing.
bool samePath(std::string_view a, std::string_view b);

// True when `path` is `folder` or lies inside it, letter case counting
// (what lies in "Day1" is never taken for "day1"); everything is under "".
bool atOrUnderExact(std::string_view path, std::string_view folder);

// True when `path` lies strictly inside `folder`; everything is under "".
bool isUnder(std::string_view path, std::string_view folder);

}  // namespace tallyvane::archive
