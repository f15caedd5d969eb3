#pragma once
// A large file that was rewritten with most of its bytes kept: the jar tool
// rewrites the whole of dunmoor.jar to replace one nested jar. Wherever the
// file still holds what one of the source entry's Deflate blocks decodes to,
// with the window that block reads before it, the block's bits serve the new
// entry as they are; only the rest is deflated afresh.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "archive/deflate/deflate_blocks.h"
#include "archive/streams/entry_reader.h"
#include "core/byte_buffer.h"
#include "core/error.h"
#include "platform/fs.h"

namespace tarnwick::archive {

// A stretch [start, end) of the file.
struct ReuseSegment {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  // Empty: the bytes are to be deflated afresh. Otherwise Deflate blocks,
  // none of them final, ending on a byte boundary with an empty stored block,
  // that decode to data when they follow the file's bytes before start: so
  // checked by inflating them after those bytes.
  ByteBuffer encoded;
  std::vector<unsigned char> data;
  // The file's bytes just before start (up to 32 KiB) that the check put
  // before encoded: encoded stands for data only where they precede it.
  std::vector<unsigned char> window;
  bool reused() const { return !encoded.empty(); }
};

class BlockReuse {
 public:
  // The entry's compressed stream lies in source as bounds say (deflated);
  // file, of size bytes, replaces its data. Both must outlive the planner.
  BlockReuse(File& source, const EntryDataReader::Bounds& bounds, File& file, std::uint64_t size);
  ~BlockReuse();
  BlockReuse(const BlockReuse&) = delete;
  BlockReuse& operator=(const BlockReuse&) = delete;

  // The file's next segment, in order from its first byte to its size;
  // nullopt after the last. Fails only when the file cannot be read: a
  // source that cannot be read or followed is no longer used.
  Result<std::optional<ReuseSegment>> Next();

  // The bytes covered by reused segments so far.
  std::uint64_t reusedBytes() const { return reusedBytes_; }

 private:
  struct Verifier;

  Result<void> Step();
  bool FillWindow();
  bool ReadOld(std::uint64_t first, std::uint64_t until);
  Result<bool> Matches(const DeflateBlock& block, std::uint64_t first, std::int64_t shift);
  Result<std::optional<std::int64_t>> FindShift(const DeflateBlock& block, std::uint64_t first);
  Result<std::pair<std::uint64_t, std::uint64_t>> Differences(std::uint64_t from, std::uint64_t to, std::int64_t shift);
  Result<void> KeepParts(const DeflateBlock& block, std::uint64_t first, std::int64_t before, std::int64_t after);
  Result<void> AddPart(const DeflateBlock& block, const BlockCuts& cuts, std::size_t from, std::size_t to,
                       std::uint64_t newStart);
  Result<void> Keep(std::uint64_t newStart, std::span<const unsigned char> data,
                    std::initializer_list<std::pair<std::size_t, std::size_t>> bits);
  Result<void> FlushRun();
  // The file's bytes up to here are in segments or in the run being gathered.
  std::uint64_t Planned() const { return run_ ? run_->end : cursor_; }
  Result<std::size_t> ReadFile(std::uint64_t offset, std::vector<unsigned char>& into, std::size_t size);

  File& source_;
  EntryDataReader::Bounds bounds_;
  File& file_;
  std::uint64_t size_;
  std::unique_ptr<EntryDataReader> oldReader_;
  std::unique_ptr<Verifier> verifier_;

  // The compressed stream, a window of it at a time.
  std::vector<unsigned char> window_;
  std::uint64_t windowStart_ = 0;  // stream offset of window_[0]
  std::uint64_t bit_ = 0;          // the next block's header, in the stream
  // The source's data as its blocks decode, from oldStart_ on.
  std::vector<unsigned char> old_;
  std::uint64_t oldStart_ = 0;
  std::uint64_t decoded_ = 0;  // the source's bytes before the next block

  std::int64_t shift_ = 0;  // where the file holds a source byte: its offset plus this
  std::uint64_t lastHit_ = 0;
  unsigned missesSinceHit_ = 0;
  unsigned wideSearches_ = 0;
  std::uint64_t denseBytes_ = 0;  // the source's bytes in blocks that hardly compress, so far
  std::uint64_t cursor_ = 0;      // the file's bytes already in segments
  bool done_ = false;
  bool finished_ = false;

  // The run of reusable blocks being gathered.
  struct Run {
    std::uint64_t start = 0, end = 0;
    ByteBuffer encoded;
    std::uint64_t bits = 0;  // bits written into encoded
    std::vector<unsigned char> data;
  };
  std::optional<Run> run_;
  std::deque<ReuseSegment> ready_;
  std::vector<unsigned char> compare_, search_;
  std::uint64_t reusedBytes_ = 0;
};

}  // namespace tarnwick::archive
