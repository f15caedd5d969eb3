#include "cli/completion_scripts.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <string_view>

namespace tarnwick::cli {
namespace {

// No PowerShell runs here, so its script is checked by reading: brackets that
// pair up outside strings and comments, strings that end, and no variable
// read that nothing sets. Returns what is wrong, or "".
// One pass of a small lexer; its states read best together, hence the length.
std::string PowerShellFaults(std::string_view script) {
  std::string stack;
  size_t line = 1;
  auto at = [&](const std::string& what) { return "line " + std::to_string(line) + ": " + what; };
  for (size_t i = 0; i < script.size(); ++i) {
    char c = script[i];
    if (c == '\n') {
      ++line;
    } else if (c == '#') {
      while (i + 1 < script.size() && script[i + 1] != '\n') ++i;
    } else if (c == '`') {
      ++i;  // an escaped character outside a string
    } else if (c == '\'' || c == '"') {
      // '' inside '...' and "" or a backtick inside "..." do not end it.
      const size_t startLine = line;
      size_t j = i + 1;
      for (; j < script.size(); ++j) {
        if (script[j] == '\n') ++line;
        if (c == '"' && script[j] == '`') {
          ++j;
        } else if (script[j] == c) {
          if (j + 1 < script.size() && script[j + 1] == c)
            ++j;
          else
            break;
        }
      }
      if (j >= script.size()) return "line " + std::to_string(startLine) + ": a string that does not end";
      i = j;
    } else if (c == '(' || c == '{' || c == '[') {
      stack += c;
    } else if (c == ')' || c == '}' || c == ']') {
      const char open = c == ')' ? '(' : c == '}' ? '{' : '[';
      if (stack.empty() || stack.back() != open) return at(std::string("an unpaired ") + c);
      stack.pop_back();
    }
  }
  if (!stack.empty()) return "unclosed " + stack;

  std::string code;  // the script without its comments
  for (size_t start = 0; start < script.size();) {
    size_t end = script.find('\n', start);
    if (end == std::string_view::npos) end = script.size();
    std::string_view text = script.substr(start, end - start);
    if (size_t hash = text.find('#'); hash != std::string_view::npos && text.find('\'') == std::string_view::npos)
      text = text.substr(0, hash);
    code += std::string(text) + "\n";
    start = end + 1;
  }
  std::set<std::string> set = {"_", "null", "true", "false", "PSVersionTable"};
  const std::regex assigned(R"(\$(\w+)(?:\s*,\s*\$(\w+))?\s*=[^=])"), param(R"(param\(([^)]*)\))"),
      loop(R"(foreach\s*\(\$(\w+)\s+in)"), name(R"(\$(\w+))");
  for (auto it = std::sregex_iterator(code.begin(), code.end(), assigned); it != std::sregex_iterator(); ++it) {
    set.insert((*it)[1]);
    if ((*it)[2].matched) set.insert((*it)[2]);
  }
  for (auto it = std::sregex_iterator(code.begin(), code.end(), loop); it != std::sregex_iterator(); ++it)
    set.insert((*it)[1]);
  for (auto it = std::sregex_iterator(code.begin(), code.end(), param); it != std::sregex_iterator(); ++it) {
    const std::string list = (*it)[1];
    for (auto p = std::sregex_iterator(list.begin(), list.end(), name); p != std::sregex_iterator(); ++p)
      set.insert((*p)[1]);
  }
  for (auto it = std::sregex_iterator(code.begin(), code.end(), name); it != std::sregex_iterator(); ++it)
    if (!set.contains((*it)[1])) return "$" + std::string((*it)[1]) + " is read but never set";
  return "";
}

TEST(CompletionScripts, PowerShellScriptReadsWhole) {
  EXPECT_EQ(PowerShellFaults(PowerShellCompletionScript("tarnwick", true)), "");
  EXPECT_EQ(PowerShellFaults(PowerShellCompletionScript("tarnwick", false)), "");
  // The checker itself finds each kind of fault.
  EXPECT_EQ(PowerShellFaults("if ($a -eq 1) { 'x' \n"), "unclosed {");
  EXPECT_EQ(PowerShellFaults("$a = @(1, 2))\n"), "line 1: an unpaired )");
  EXPECT_EQ(PowerShellFaults("$a = \"it`\"s\n"), "line 1: a string that does not end");
  EXPECT_EQ(PowerShellFaults("$a = 'it''s (' # not ( a bracket\n$b = \"`t)\" + $a\n"), "");
  EXPECT_EQ(PowerShellFaults("$words = 1\n$out = $word\n"), "$word is read but never set");
}

}  // namespace
}  // namespace tarnwick::cli
