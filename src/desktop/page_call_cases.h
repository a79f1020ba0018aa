// Call messages with the answer every host gives them, for the tests: the
// desktop tests read them, and the page host's tests send each through the
// window's path and through HTTP and expect the same answer from both.
#pragma once

#include <string>
#include <vector>

#include "desktop/page_call.h"

namespace tallyvane::desktop::testing {

struct PageCallCase {
  std::string what;
  std::string message;
  std::string answer;
  bool readable = true;  // false: the message itself is refused
};

inline std::vector<PageCallCase> PageCallCases() {
  const std::string hashTakesOne = R"({"error":"Hash takes 1 argument, got 0"})";
  const std::string notJson = R"({"error":"page call is not valid JSON"})";
  const std::string notObject = R"({"error":"page call is not a JSON object"})";
  const std::string noMethod = R"({"error":"page call names no method"})";
  const std::string notList = R"({"error":"page call arguments must be a list"})";
  const std::string tooDeep = R"({"error":"page call nested too deeply"})";
  // Arrays nested `levels` deep as the arguments.
  auto nested = [](size_t levels) {
    return R"({"method":"Hash","args":)" + std::string(levels, '[') + std::string(levels, ']') +
           "}";
  };
  // A message of exactly `bytes` bytes, padded inside a text argument.
  auto sized = [](size_t bytes) {
    std::string head = R"({"method":"Hash","args":[")", tail = R"("]})";
    return head + std::string(bytes - head.size() - tail.size(), 'a') + tail;
  };
  const std::string wantsObject = R"({"error":"argument 1 of Hash must be a JSON object"})";
  const std::string notUtf8 = R"({"error":"page call is not UTF-8 text"})";
  const std::string tooLarge = R"x({"error":"page call too large (more than 16 MiB)"})x";
  // clang-format off
  return {
      {"null arguments are none", R"({"method":"Hash","args":null})", hashTakesOne},
      {"missing arguments are none", R"({"method":"Hash"})", hashTakesOne},
      {"other members are ignored", R"({"method":"Hash","extra":[1]})", hashTakesOne},
      {"a null argument", R"({"method":"Hash","args":[null]})", wantsObject},
      {"an unknown method", R"({"method":"Nothing","args":[]})", R"({"error":"unknown method \"Nothing\""})"},
      {"arguments as an object", R"({"method":"Hash","args":{}})", notList, false},
      {"arguments as a text", R"({"method":"Hash","args":"[]"})", notList, false},
      {"the method as a number", R"({"method":1,"args":[]})", noMethod, false},
      {"the method as null", R"({"method":null})", noMethod, false},
      {"no method", R"({"args":[]})", noMethod, false},
      {"an array", R"(["Hash",[]])", notObject, false},
      {"a text", R"("Hash")", notObject, false},
      {"null", "null", notObject, false},
      {"empty", "", notJson, false},
      {"cut short", R"({"method":)", notJson, false},
      {"trailing text", R"({"method":"Hash"} x)", notJson, false},
      {"not UTF-8 in a text", "{\"method\":\"Hash\",\"args\":[{\"path\":\"/card/\xff\"}]}", notUtf8, false},
      {"not UTF-8 outside a text", "{\"method\":\"Hash\"\xc0}", notUtf8, false},
      {"as deep as the arguments may be", nested(Dispatcher::kMaxDepth), wantsObject},
      {"one level deeper", nested(Dispatcher::kMaxDepth + 1), tooDeep, false},
      {"far too deep", nested(100000), tooDeep, false},
      {"as large as allowed", sized(kMaxPageCallBytes), wantsObject},
      {"one byte larger", sized(kMaxPageCallBytes + 1), tooLarge, false},
      {"31 MiB", sized(31u << 20), tooLarge, false},
  };
  // clang-format on
}

}  // namespace tallyvane::desktop::testing
