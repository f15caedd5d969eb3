/*
 * Checks that the splitter's lines depend only on the bytes, not on where a read cuts them.
 */
#include "platform/spawn.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

std::vector<std::string> Split(const std::string& bytes, bool dropCarriageReturn) {
  std::vector<std::string> lines;
  // Copies each view, because the splitter clears its buffer after the call.
  ChildLineSink sink = [&](ChildStream, std::string_view line) { lines.emplace_back(line); };
  ChildLineSplitter splitter(ChildStream::Out, sink, dropCarriageReturn);
  // Fed in two parts, as reads split a line anywhere.
  const std::size_t half = bytes.size() / 2;
  splitter.Take(bytes.data(), half);
  splitter.Take(bytes.data() + half, bytes.size() - half);
  splitter.End();
  return lines;
}

TEST(ChildLineSplitter, LinesPiecesAndLineEnds) {
  using Lines = std::vector<std::string>;
  // The first part ends after "tw", so "two" is joined across calls.
  EXPECT_EQ(Split("one\ntwo\n\nlast", false), (Lines{"one", "two", "", "last"}));
  EXPECT_EQ(Split("dos\r\nmid\rline\r\n", false), (Lines{"dos\r", "mid\rline\r"}));
  EXPECT_EQ(Split("dos\r\nmid\rline\r\n", true), (Lines{"dos", "mid\rline"}));
  // The limit is 65536: the halves are 32770 bytes each, and the second fills the piece, leaving
  // "xxx" for the line feed.
  const std::string longLine(kChildLineLimit + 3, 'x');
  EXPECT_EQ(Split(longLine + "\n", false), (Lines{std::string(kChildLineLimit, 'x'), "xxx"}));
}

}  // namespace
}  // namespace tarnwick
