#include "archive/deflate/chunk_deflate.h"

#include <algorithm>
#include <climits>

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include "archive/deflate/deflate_blocks.h"

namespace tarnwick::archive {

namespace {
// ISA-L's level 1: on data that barely compresses, its output is within 0.1%
// of zlib level 5's, at more than ten times the speed. On text it is 10-20%
// larger, so text never takes this road.
constexpr int kFastLevel = 1;
constexpr std::size_t kFastLevelBuffer = ISAL_DEF_LVL1_DEFAULT;
// libdeflate's level 6 is 1.5-2.6% smaller than zlib level 5 on text and as
// fast or faster (1 to 2.2 times, by processor); its level 5 is up to 5.8%
// larger.
constexpr int kTextLevel = 6;
// Output/input at or above which ISA-L's output is kept: here the two
// encoders differ by a fraction of a percent.
constexpr double kIncompressible = 0.9;
}  // namespace

struct ChunkDeflater::Text {
  libdeflate_compressor* compressor = nullptr;
  ~Text() {
    if (compressor) ::libdeflate_free_compressor(compressor);
  }
};

// ISA-L's stream at its fastest level, with the buffer that level needs.
struct IsalStream {
  isal_zstream stream{};
  std::unique_ptr<unsigned char[]> levelBuffer{new unsigned char[kFastLevelBuffer]};

  void Start(bool last) {
    ::isal_deflate_init(&stream);
    stream.level = kFastLevel;
    stream.level_buf = levelBuffer.get();
    stream.level_buf_size = static_cast<std::uint32_t>(kFastLevelBuffer);
    stream.end_of_stream = last ? 1 : 0;
    stream.flush = last ? NO_FLUSH : SYNC_FLUSH;
  }
};

struct CompressibilityProbe::State {
  IsalStream isal;
  std::unique_ptr<unsigned char[]> out;
  std::size_t outSize = 0;
};

CompressibilityProbe::CompressibilityProbe() : state_(std::make_unique<State>()) {}
CompressibilityProbe::~CompressibilityProbe() = default;

bool CompressibilityProbe::LooksIncompressible(std::span<const unsigned char> input) {
  std::size_t n = std::min(input.size(), kSampleSize);
  std::size_t room = n + n / 2 + 1024;
  if (state_->outSize < room) {
    state_->out.reset(new unsigned char[room]);
    state_->outSize = room;
  }
  isal_zstream& s = state_->isal.stream;
  state_->isal.Start(true);
  s.next_in = const_cast<unsigned char*>(input.data());
  s.avail_in = static_cast<std::uint32_t>(n);
  s.next_out = state_->out.get();
  s.avail_out = static_cast<std::uint32_t>(room);
  if (::isal_deflate(&s) != COMP_OK || s.internal_state.state != ZSTATE_END) return false;
  return static_cast<double>(s.total_out) >= kIncompressible * static_cast<double>(n);
}

ChunkDeflater::ChunkDeflater() : text_(std::make_unique<Text>()) {}
ChunkDeflater::~ChunkDeflater() = default;

Result<std::unique_ptr<ChunkDeflater>> ChunkDeflater::Create() {
  std::unique_ptr<ChunkDeflater> d(new ChunkDeflater());
  d->text_->compressor = ::libdeflate_alloc_compressor(kTextLevel);
  if (!d->text_->compressor) return Fail("zip: cannot start deflate");
  return d;
}

Result<void> ChunkDeflater::Compress(std::span<const unsigned char> window, std::span<const unsigned char> input,
                                     bool last, ByteBuffer& out, DeflateRoad road) {
  out.clear();
  if (road == DeflateRoad::Probe)
    road = input.size() >= CompressibilityProbe::kMinFastInput && probe_.LooksIncompressible(input) ? DeflateRoad::Fast
                                                                                                    : DeflateRoad::Text;
  if (road == DeflateRoad::Fast) {
    // The probe saw the start only; a piece that turns out compressible after
    // all is deflated again by libdeflate.
    if (CompressFast(window, input, last, out) &&
        static_cast<double>(out.size()) >= kIncompressible * static_cast<double>(input.size()))
      return {};
    out.clear();
  }
  // Every chunk is compressed on its own, without the window: libdeflate
  // takes a whole buffer and ends the stream, so a chunk that others follow
  // is reopened after it. The lost window costs a fraction of a percent on
  // text, far less than level 6 gains over zlib's level 5.
  if (!CompressText(input, out)) return Fail("zip: deflate failed");
  if (!last && !LeaveStreamOpen(out)) return Fail("zip: deflate failed");
  return {};
}

bool ChunkDeflater::CompressText(std::span<const unsigned char> input, ByteBuffer& out) {
  out.resize(::libdeflate_deflate_compress_bound(text_->compressor, input.size()));
  std::size_t n = ::libdeflate_deflate_compress(text_->compressor, input.data(), input.size(), out.data(), out.size());
  if (n == 0) return false;
  // A buffer of the worst case's size would wait for its turn with the
  // output, and the allocator, reusing it, would make all of it resident
  // over a long run: text takes a third of it.
  out.resize(n);
  out.shrink_to_fit();
  return true;
}

bool ChunkDeflater::CompressFast(std::span<const unsigned char> window, std::span<const unsigned char> input, bool last,
                                 ByteBuffer& out) {
  IsalStream& isal = probe_.state_->isal;
  isal_zstream& s = isal.stream;
  isal.Start(last);
  if (!window.empty() && ::isal_deflate_set_dict(&s, const_cast<unsigned char*>(window.data()),
                                                 static_cast<std::uint32_t>(window.size())) != COMP_OK)
    return false;
  s.next_in = const_cast<unsigned char*>(input.data());
  s.avail_in = static_cast<std::uint32_t>(input.size());
  out.resize(input.size() + input.size() / 16 + 1024);
  for (;;) {
    s.next_out = out.data() + s.total_out;
    s.avail_out = static_cast<std::uint32_t>(out.size() - s.total_out);
    if (::isal_deflate(&s) != COMP_OK) return false;
    if (s.avail_out != 0) break;
    out.resize(out.size() + 64 * 1024);
  }
  if (s.avail_in != 0 || (last && s.internal_state.state != ZSTATE_END)) return false;
  out.resize(s.total_out);
  return true;
}

}  // namespace tarnwick::archive
