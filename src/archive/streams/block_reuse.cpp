#include "archive/streams/block_reuse.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include <isa-l/igzip_lib.h>

#include "archive/records/zip_records.h"

namespace tarnwick::archive {

namespace {
constexpr std::uint64_t kHistory = 32 * 1024;  // how far back a match may read
// The compressed stream is scanned a window at a time; a block must start
// at least kLookahead before the window's end, so no block larger than that
// is ever used.
constexpr std::size_t kWindowBytes = 1024 * 1024;
constexpr std::size_t kLookahead = 512 * 1024;
// Blocks that decode to more are passed over (zlib's are 16-100 KiB of
// text); a run of reused blocks is handed on once it holds this much.
constexpr std::uint64_t kMaxBlock = 512 * 1024;
constexpr std::size_t kRunLimit = 512 * 1024;
constexpr std::size_t kReadStep = 256 * 1024;
// A block the file no longer holds whole is cut at symbols about this far
// apart: what lies before a change, and what lies after it and reads only
// after it, are kept as blocks of their own (its header written again).
constexpr std::uint64_t kCutStep = 4096;
// After a block the file no longer holds where it did, its last bytes are
// looked for nearby: the jar tool's new local headers move what follows
// them by a few bytes each, a replaced nested jar by its change in size.
constexpr std::size_t kAnchor = 64;
constexpr std::uint64_t kNearSearch = 64 * 1024;
constexpr std::uint64_t kWideSearch = 4 * 1024 * 1024;
constexpr unsigned kWideAfterMisses = 8;  // the first misses after a hit only
constexpr unsigned kWideSearches = 64;
// Following the source costs about what deflating its bytes with ISA-L
// does: past this much of its data, a file that held none of its blocks
// over the last stretch, or less than a quarter of them in all (a jar of
// nested jars whose own directories are the only blocks that compress), is
// deflated without looking further.
constexpr std::uint64_t kGiveUpAfter = 16 * 1024 * 1024;
// A source nine tenths dense this far (nested jars, images) has little to
// give: it is left at once.
constexpr std::uint64_t kDenseCheck = 8 * 1024 * 1024;
// The stretch the file lags behind the scan that is still left open for a
// later block that the source moved back (a removal in the file); the rest
// goes to the workers as it is passed.
constexpr std::uint64_t kLag = 512 * 1024;

// Deflate's bits, least significant first, appended at bit position bits.
void PutBits(ByteBuffer& out, std::uint64_t& bits, std::uint32_t value, unsigned n) {
  while (n > 0) {
    const unsigned used = static_cast<unsigned>(bits % 8);
    if (used == 0) out.push_back(0);
    const unsigned take = std::min(n, 8 - used);
    out.back() = static_cast<unsigned char>(out.back() | ((value & ((1u << take) - 1)) << used));
    value >>= take;
    n -= take;
    bits += take;
  }
}

void PadToByte(ByteBuffer& out, std::uint64_t& bits) {
  if (bits % 8 != 0) PutBits(out, bits, 0, static_cast<unsigned>(8 - bits % 8));
}

// Up to 8 bits of src from bit from.
std::uint32_t GetBits(std::span<const unsigned char> src, std::size_t from, unsigned n) {
  const std::size_t byte = from / 8;
  const unsigned shift = static_cast<unsigned>(from % 8);
  std::uint32_t v = src[byte] >> shift;
  if (shift + n > 8) v |= static_cast<std::uint32_t>(src[byte + 1]) << (8 - shift);
  return v & ((1u << n) - 1);
}

// Bits [from, to) of src appended: whole bytes at a time once the output is
// on a byte boundary.
void CopyBits(ByteBuffer& out, std::uint64_t& bits, std::span<const unsigned char> src, std::size_t from,
              std::size_t to) {
  while (from < to && bits % 8 != 0) {
    const auto n = static_cast<unsigned>(std::min<std::size_t>(to - from, 8 - bits % 8));
    PutBits(out, bits, GetBits(src, from, n), n);
    from += n;
  }
  const std::size_t whole = (to - from) / 8;
  const std::size_t at = out.size();
  const std::size_t first = from / 8;
  const unsigned shift = static_cast<unsigned>(from % 8);
  out.resize(at + whole);
  if (shift == 0) {
    std::memcpy(out.data() + at, src.data() + first, whole);
  } else {
    // Each output byte takes the top of one input byte and the bottom of
    // the next, which lies before bit `to`.
    for (std::size_t i = 0; i < whole; ++i)
      out[at + i] = static_cast<unsigned char>((src[first + i] >> shift) | (src[first + i + 1] << (8 - shift)));
  }
  bits += whole * 8;
  from += whole * 8;
  if (from < to) {
    const auto n = static_cast<unsigned>(to - from);
    PutBits(out, bits, GetBits(src, from, n), n);
  }
}
}  // namespace

// ISA-L's inflate, given the bytes before a run as its window: the run is
// used only where it decodes, as every reader will decode it, to the file's
// bytes.
struct BlockReuse::Verifier {
  inflate_state state{};
  std::vector<unsigned char> out = std::vector<unsigned char>(64 * 1024);

  bool Check(std::span<const unsigned char> window, ByteBuffer& encoded, std::span<const unsigned char> expect) {
    ::isal_inflate_init(&state);
    state.crc_flag = ISAL_DEFLATE;
    if (!window.empty() && ::isal_inflate_set_dict(&state, const_cast<unsigned char*>(window.data()),
                                                   static_cast<std::uint32_t>(window.size())) != ISAL_DECOMP_OK)
      return false;
    // A final empty block (fixed codes) ends the stream for the check.
    encoded.insert(encoded.end(), {0x03, 0x00});
    state.next_in = encoded.data();
    state.avail_in = static_cast<std::uint32_t>(encoded.size());
    std::size_t got = 0;
    bool ok = true;
    while (ok) {
      state.next_out = out.data();
      state.avail_out = static_cast<std::uint32_t>(out.size());
      if (::isal_inflate(&state) != ISAL_DECOMP_OK) {
        ok = false;
        break;
      }
      const std::size_t n = out.size() - state.avail_out;
      ok = n <= expect.size() - got && std::memcmp(out.data(), expect.data() + got, n) == 0;
      got += n;
      if (state.block_state == ISAL_BLOCK_FINISH) break;
      // All the input is given at once: a call that gives nothing and does
      // not finish has run out of it.
      if (n == 0) ok = false;
    }
    encoded.resize(encoded.size() - 2);
    return ok && got == expect.size();
  }
};

BlockReuse::BlockReuse(File& source, const EntryDataReader::Bounds& bounds, File& file, std::uint64_t size)
    : source_(source), bounds_(bounds), file_(file), size_(size), verifier_(std::make_unique<Verifier>()) {
  auto reader = EntryDataReader::Open(source_, bounds_);
  if (reader && bounds_.method == kMethodDeflate)
    oldReader_ = std::move(*reader);
  else
    done_ = true;
}

BlockReuse::~BlockReuse() = default;

Result<std::optional<ReuseSegment>> BlockReuse::Next() {
  while (ready_.empty() && !finished_) {
    if (!done_) {
      if (auto r = Step(); !r) return std::unexpected(r.error());
      continue;
    }
    if (auto r = FlushRun(); !r) return std::unexpected(r.error());
    if (cursor_ < size_) ready_.push_back(ReuseSegment{.start = cursor_, .end = size_});
    cursor_ = size_;
    finished_ = true;
  }
  if (ready_.empty()) return std::nullopt;
  ReuseSegment segment = std::move(ready_.front());
  ready_.pop_front();
  return segment;
}

// One block of the source: scanned, decoded, and looked for in the file.
Result<void> BlockReuse::Step() {
  if (!FillWindow()) {
    done_ = true;
    return {};
  }
  DeflateBlock block;
  if (ScanBlock(window_, static_cast<std::size_t>(bit_ - windowStart_ * 8), decoded_, block) != BlockScan::Ok) {
    done_ = true;
    return {};
  }
  const std::uint64_t first = decoded_;
  bit_ = windowStart_ * 8 + block.endBit;
  decoded_ += block.size;
  if (decoded_ > bounds_.uncompressedSize || !ReadOld(first, decoded_)) {
    done_ = true;
    return {};
  }
  // A stored block, or one that shrinks its bytes by less than a tenth, is
  // what the source's encoder could hardly compress: ISA-L deflates such
  // bytes on the workers faster than they can be followed here, and as
  // small, so it is never taken (nor looked for).
  const bool dense = block.stored || (block.endBit - block.startBit) / 8 >= block.size / 10 * 9;
  if (block.size == 0) {
    // An empty block (a flush marker) gives nothing to take.
  } else if (dense) {
    ++missesSinceHit_;
    denseBytes_ += block.size;
  } else if (block.size <= kMaxBlock) {
    auto hit = Matches(block, first, shift_);
    if (!hit) return std::unexpected(hit.error());
    if (!*hit) {
      ++missesSinceHit_;
      const std::int64_t before = shift_;
      auto shift = FindShift(block, first);
      if (!shift) return std::unexpected(shift.error());
      if (*shift && **shift != shift_) {
        shift_ = **shift;
        hit = Matches(block, first, shift_);
        if (!hit) return std::unexpected(hit.error());
      }
      if (!*hit) {
        if (auto r = KeepParts(block, first, before, shift_); !r) return r;
      }
    }
    if (*hit) {
      const auto newStart = static_cast<std::uint64_t>(static_cast<std::int64_t>(first) + shift_);
      const std::span<const unsigned char> data(compare_.data() + block.reach, static_cast<std::size_t>(block.size));
      if (auto r = Keep(newStart, data, {{block.startBit + 1, block.endBit}}); !r) return r;
    }
  }
  if (block.final || decoded_ - lastHit_ > kGiveUpAfter || (decoded_ > kGiveUpAfter && reusedBytes_ < decoded_ / 4) ||
      (decoded_ > kDenseCheck && denseBytes_ >= decoded_ / 10 * 9)) {
    done_ = true;
    return {};
  }
  // Bytes well behind the scan that no run holds are deflated meanwhile.
  const std::int64_t behind = static_cast<std::int64_t>(decoded_) + shift_ - static_cast<std::int64_t>(kLag);
  if (!run_ && behind > static_cast<std::int64_t>(cursor_ + kLag)) {
    const std::uint64_t end = std::min(static_cast<std::uint64_t>(behind), size_);
    ready_.push_back(ReuseSegment{.start = cursor_, .end = end});
    cursor_ = end;
  }
  return {};
}

// The window holds the next block's start and what may follow it.
bool BlockReuse::FillWindow() {
  const std::uint64_t at = bit_ / 8;
  const std::uint64_t end = windowStart_ + window_.size();
  if (at >= bounds_.compressedSize) return false;
  if (at >= windowStart_ && (end == bounds_.compressedSize || at + kLookahead <= end)) return true;
  const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kWindowBytes, bounds_.compressedSize - at));
  window_.resize(want);
  auto got = source_.ReadAt(bounds_.dataOffset + at, window_.data(), want);
  if (!got || *got != want) return false;
  windowStart_ = at;
  return true;
}

// The source's data decoded up to until, with the history before first,
// the block's start; of a block too large to compare, only its last
// history's worth.
bool BlockReuse::ReadOld(std::uint64_t first, std::uint64_t until) {
  const bool large = until - first > kMaxBlock;
  for (;;) {
    const std::uint64_t have = oldStart_ + old_.size();
    std::uint64_t keepFrom = large ? have : first;
    keepFrom -= std::min(keepFrom, kHistory);
    // Trimmed a step at a time, not at every block: each trim moves the
    // history kept.
    if (keepFrom >= oldStart_ + kReadStep) {
      const auto drop = static_cast<std::size_t>(std::min<std::uint64_t>(keepFrom - oldStart_, old_.size()));
      old_.erase(old_.begin(), old_.begin() + static_cast<std::ptrdiff_t>(drop));
      oldStart_ += drop;
    }
    if (have >= until) return true;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(until - have, kReadStep));
    const std::size_t at = old_.size();
    old_.resize(at + want);
    auto n = oldReader_->Read(old_.data() + at, want);
    if (!n || *n == 0) return false;
    old_.resize(at + *n);
  }
}

Result<std::size_t> BlockReuse::ReadFile(std::uint64_t offset, std::vector<unsigned char>& into, std::size_t size) {
  into.resize(size);
  std::size_t got = 0;
  while (got < size) {
    auto n = file_.ReadAt(offset + got, into.data() + got, size - got);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) break;
    got += *n;
  }
  into.resize(got);
  return got;
}

// Whether the file holds the block's bytes, and the history its matches
// read, where the shift puts them, after what is already planned.
Result<bool> BlockReuse::Matches(const DeflateBlock& block, std::uint64_t first, std::int64_t shift) {
  const std::uint64_t from = first - block.reach;
  const std::int64_t newFrom = static_cast<std::int64_t>(from) + shift;
  const std::int64_t newStart = static_cast<std::int64_t>(first) + shift;
  const std::int64_t newEnd = newStart + static_cast<std::int64_t>(block.size);
  if (newFrom < 0 || newStart < static_cast<std::int64_t>(Planned()) || newEnd > static_cast<std::int64_t>(size_))
    return false;
  const auto length = static_cast<std::size_t>(newEnd - newFrom);
  auto got = ReadFile(static_cast<std::uint64_t>(newFrom), compare_, length);
  if (!got) return std::unexpected(got.error());
  if (*got != length || from < oldStart_) return false;
  return std::memcmp(compare_.data(), old_.data() + (from - oldStart_), length) == 0;
}

// Where the file holds the block's last bytes, near where the shift would
// put them: the new shift, if they are there.
Result<std::optional<std::int64_t>> BlockReuse::FindShift(const DeflateBlock& block, std::uint64_t first) {
  if (block.size < kAnchor) return std::nullopt;
  const std::uint64_t anchorAt = first + block.size - kAnchor;
  const std::string_view anchor(reinterpret_cast<const char*>(old_.data() + (anchorAt - oldStart_)), kAnchor);
  const std::int64_t expected = static_cast<std::int64_t>(anchorAt) + shift_;
  auto search = [&](std::uint64_t radius) -> Result<std::optional<std::int64_t>> {
    const auto r = static_cast<std::int64_t>(radius);
    std::uint64_t pos = static_cast<std::uint64_t>(std::max<std::int64_t>(0, expected - r));
    const std::uint64_t end =
        std::min<std::uint64_t>(size_, static_cast<std::uint64_t>(std::max<std::int64_t>(0, expected + r)) + kAnchor);
    while (pos + kAnchor <= end) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(end - pos, kReadStep));
      auto got = ReadFile(pos, search_, want);
      if (!got) return std::unexpected(got.error());
      if (*got < kAnchor) break;
      const std::string_view hay(reinterpret_cast<const char*>(search_.data()), *got);
      if (auto at = hay.find(anchor); at != std::string_view::npos)
        return static_cast<std::int64_t>(pos + at) - static_cast<std::int64_t>(anchorAt);
      pos += *got - (kAnchor - 1);
    }
    return std::nullopt;
  };
  auto found = search(kNearSearch);
  if (!found || *found) return found;
  if (missesSinceHit_ > kWideAfterMisses || wideSearches_ >= kWideSearches) return std::nullopt;
  ++wideSearches_;
  return search(kWideSearch);
}

// Of old [from, to): the first byte the file does not hold at the shift
// (to when it holds them all), and the first of the bytes up to `to` that it
// holds (from when it holds them all).
Result<std::pair<std::uint64_t, std::uint64_t>> BlockReuse::Differences(std::uint64_t from, std::uint64_t to,
                                                                        std::int64_t shift) {
  const std::int64_t lo = std::max<std::int64_t>(static_cast<std::int64_t>(from), -shift);
  const std::int64_t hi =
      std::min<std::int64_t>(static_cast<std::int64_t>(to), static_cast<std::int64_t>(size_) - shift);
  if (lo >= hi || static_cast<std::uint64_t>(lo) < oldStart_) return std::pair{from, to};
  const auto begin = static_cast<std::uint64_t>(lo), end = static_cast<std::uint64_t>(hi);
  auto got = ReadFile(static_cast<std::uint64_t>(lo + shift), compare_, static_cast<std::size_t>(end - begin));
  if (!got) return std::unexpected(got.error());
  const unsigned char* old = old_.data() + (begin - oldStart_);
  const std::size_t n = *got;
  std::size_t head = 0;
  while (head < n && compare_[head] == old[head]) ++head;
  std::size_t tail = n;
  while (tail > head && compare_[tail - 1] == old[tail - 1]) --tail;
  const std::uint64_t firstDiff = begin == from ? begin + head : from;
  const std::uint64_t heldFrom = end == to && n == end - begin ? begin + tail : to;
  return std::pair{firstDiff, heldFrom};
}

// A block the file holds only in part: the symbols before the first byte it
// no longer holds at the old shift, and those after the last, at the new
// one, that read nothing before it, each kept as a block of its own.
Result<void> BlockReuse::KeepParts(const DeflateBlock& block, std::uint64_t first, std::int64_t before,
                                   std::int64_t after) {
  BlockCuts cuts;
  DeflateBlock again;
  if (ScanBlock(window_, block.startBit, first, again, &cuts, kCutStep) != BlockScan::Ok || cuts.cuts.size() < 2)
    return {};
  const std::uint64_t end = first + block.size;
  auto front = Differences(first - block.reach, end, before);
  if (!front) return std::unexpected(front.error());
  const std::uint64_t held = front->first;
  // The last cut the bytes before the change reach.
  std::size_t upTo = 0;
  for (std::size_t i = 1; i < cuts.cuts.size() && first + cuts.cuts[i].out <= held; ++i) upTo = i;
  const std::int64_t frontStart = static_cast<std::int64_t>(first) + before;
  if (upTo > 0 && held > first && frontStart >= static_cast<std::int64_t>(Planned())) {
    if (auto r = AddPart(block, cuts, 0, upTo, static_cast<std::uint64_t>(frontStart)); !r) return r;
  }
  auto back = Differences(first - block.reach, end, after);
  if (!back) return std::unexpected(back.error());
  const std::uint64_t heldFrom = back->second;
  // The first cut after the change whose matches read only after it too.
  std::int64_t lowest = std::numeric_limits<std::int64_t>::max();
  std::size_t from = cuts.cuts.size();
  for (std::size_t i = cuts.cuts.size(); i-- > 1;) {
    lowest = std::min(lowest, cuts.cuts[i].lowest);
    if (first + cuts.cuts[i].out < heldFrom) break;
    if (static_cast<std::int64_t>(first) + lowest >= static_cast<std::int64_t>(heldFrom)) from = i;
  }
  if (from == cuts.cuts.size()) return {};
  const std::int64_t backStart = static_cast<std::int64_t>(first + cuts.cuts[from].out) + after;
  if (backStart < static_cast<std::int64_t>(Planned()) ||
      static_cast<std::int64_t>(end) + after > static_cast<std::int64_t>(size_))
    return {};
  return AddPart(block, cuts, from, cuts.cuts.size(), static_cast<std::uint64_t>(backStart));
}

// Symbols [cut from, cut to) of the block (to == the number of cuts: up to
// its end) as a block of their own: the header, them, the end-of-block code.
Result<void> BlockReuse::AddPart(const DeflateBlock& block, const BlockCuts& cuts, std::size_t from, std::size_t to,
                                 std::uint64_t newStart) {
  const std::uint64_t outFrom = cuts.cuts[from].out;
  const std::uint64_t outTo = to < cuts.cuts.size() ? cuts.cuts[to].out : block.size;
  if (outTo == outFrom) return {};
  std::vector<unsigned char> data;
  auto got = ReadFile(newStart, data, static_cast<std::size_t>(outTo - outFrom));
  if (!got) return std::unexpected(got.error());
  if (*got != outTo - outFrom) return {};
  return Keep(newStart, data,
              {{block.startBit + 1, cuts.symbolsBit},
               {cuts.cuts[from].bit, to < cuts.cuts.size() ? cuts.cuts[to].bit : cuts.endOfBlockBit},
               {cuts.endOfBlockBit, block.endBit}});
}

// The file's bytes at newStart, data, as the window's bits [from, to) of
// each range after a cleared final flag: a block's bits from its type on.
// (Only Huffman blocks: a stored block's bytes sit on a byte boundary, which
// would move with the bits before it.) A run that does not end at newStart
// is handed on first, and a run is handed on once it is large enough.
Result<void> BlockReuse::Keep(std::uint64_t newStart, std::span<const unsigned char> data,
                              std::initializer_list<std::pair<std::size_t, std::size_t>> bits) {
  if (run_ && run_->end != newStart) {
    if (auto r = FlushRun(); !r) return r;
  }
  if (!run_) run_ = Run{.start = newStart, .end = newStart};
  Run& run = *run_;
  PutBits(run.encoded, run.bits, 0, 1);
  for (auto [from, to] : bits) CopyBits(run.encoded, run.bits, window_, from, to);
  run.data.insert(run.data.end(), data.begin(), data.end());
  run.end += data.size();
  lastHit_ = decoded_;
  missesSinceHit_ = 0;
  return run.data.size() >= kRunLimit ? FlushRun() : Result<void>{};
}

// Ends the run on a byte boundary and hands it on once it decodes to the
// file's bytes; otherwise scanning and the reader disagree, and nothing
// more of the source is used.
Result<void> BlockReuse::FlushRun() {
  if (!run_) return {};
  Run run = std::move(*run_);
  run_.reset();
  PutBits(run.encoded, run.bits, 0, 3);
  PadToByte(run.encoded, run.bits);
  run.encoded.insert(run.encoded.end(), {0x00, 0x00, 0xff, 0xff});
  const std::uint64_t windowFrom = run.start - std::min(run.start, kHistory);
  std::vector<unsigned char> window;
  auto got = ReadFile(windowFrom, window, static_cast<std::size_t>(run.start - windowFrom));
  if (!got) return std::unexpected(got.error());
  if (*got != run.start - windowFrom || !verifier_->Check(window, run.encoded, run.data)) {
    done_ = true;
    return {};
  }
  if (run.start > cursor_) ready_.push_back(ReuseSegment{.start = cursor_, .end = run.start});
  reusedBytes_ += run.end - run.start;
  cursor_ = run.end;
  ready_.push_back(ReuseSegment{.start = run.start,
                                .end = run.end,
                                .encoded = std::move(run.encoded),
                                .data = std::move(run.data),
                                .window = std::move(window)});
  return {};
}

}  // namespace tarnwick::archive
