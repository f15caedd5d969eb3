#pragma once
// Child processes that share the program's console.

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "core/error.h"
#include "platform/exec_search.h"

namespace tarnwick {

// How a child process ended.
struct ChildExit {
  std::uint32_t status = 0;  // the exit status, when no signal ended it
  int signal = 0;            // the signal that ended it (POSIX), or 0
  std::string signalName;    // the system's name for that signal
};

// Which of the child's streams a line came from.
enum class ChildStream { Out, Err };
// Takes one line of the child's output, without its line feed. A line longer
// than kChildLineLimit bytes comes in pieces of that size.
using ChildLineSink = std::function<void(ChildStream, std::string_view line)>;
inline constexpr std::size_t kChildLineLimit = 64 * 1024;

// Gathers one of the child's streams into lines for the sink, in pieces of at
// most kChildLineLimit bytes; both halves of RunChild use it. With
// dropCarriageReturn a "\r" just before the line feed goes too (Windows
// programs end their lines so).
class ChildLineSplitter {
 public:
  ChildLineSplitter(ChildStream stream, const ChildLineSink& sink, bool dropCarriageReturn = false)
      : stream_(stream), sink_(sink), dropCarriageReturn_(dropCarriageReturn) {}
  void Take(const char* data, std::size_t size);
  // Hands on what is left after the last line feed.
  void End();

 private:
  ChildStream stream_;
  const ChildLineSink& sink_;
  bool dropCarriageReturn_;
  std::string line_;
};

// Starts the program at the given path (no search is made here) with argv as
// its arguments, argv[0] first, each one reaching it as one argument. The child
// inherits the environment and the current directory; its standard input is
// the null device, and what it writes on standard output and standard error
// is captured and handed to the sink a line at a time, in the order written
// (on Windows both streams share one pipe and come as Out). Waits for its end
// without a time limit. Fails only when it cannot be started.
Result<ChildExit> RunChild(const std::string& program, std::span<const std::string> argv, const ChildLineSink& sink);

}  // namespace tarnwick
