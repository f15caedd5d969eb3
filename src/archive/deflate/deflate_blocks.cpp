#include "archive/deflate/deflate_blocks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace tarnwick::archive {

namespace {

constexpr int kMaxCodeBits = 15;
constexpr int kEndOfBlock = 256;
constexpr int kFirstLength = 257;
// A length code and a distance code with their extra bits: 15 + 5 + 15 + 13.
constexpr int kLongestPair = 48;
constexpr std::size_t kMaxLitLenCodes = 286;
constexpr std::size_t kMaxDistCodes = 30;
constexpr std::array<std::uint8_t, 29> kLengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> kDistExtraBits = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the lengths of the code-length code.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                       31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint16_t, 30> kDistBase = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                     33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                           11, 4,  12, 3, 13, 2, 14, 1, 15};

enum BlockType : std::uint32_t { kStored = 0, kFixed = 1, kDynamic = 2 };

// Least significant bit first, as Deflate packs its bits. Reading past the
// end yields zeros; the walk checks Overran() so garbage cannot run on.
class BitReader {
 public:
  explicit BitReader(std::span<const unsigned char> in, std::size_t startBit = 0) : in_(in) {
    next_ = startBit / 8;
    position_ = next_ * 8;
    Take(static_cast<int>(startBit % 8));
  }

  // At least n bits (up to 56) loaded, so that Skip may take them.
  void Ensure(int n) {
    if (count_ < n) Fill();
  }
  std::uint32_t Peek(int n) {
    Ensure(n);
    return PeekLoaded(n);
  }
  // Only after Ensure(n) or more.
  std::uint32_t PeekLoaded(int n) const { return static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << n) - 1)); }
  void Skip(int n) {
    bits_ >>= n;
    count_ -= n;
    position_ += static_cast<std::size_t>(n);
  }
  std::uint32_t Take(int n) {
    std::uint32_t v = Peek(n);
    Skip(n);
    return v;
  }
  void AlignToByte() { Take(static_cast<int>((8 - position_ % 8) % 8)); }
  // Only on a byte boundary.
  void SkipBytes(std::size_t n) {
    position_ += n * 8;
    next_ = position_ / 8;
    bits_ = 0;
    count_ = 0;
  }
  std::size_t Position() const { return position_; }
  bool Overran() const { return position_ > in_.size() * 8; }

 private:
  void Fill() {
    if constexpr (std::endian::native == std::endian::little) {
      if (next_ + 8 <= in_.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, in_.data() + next_, sizeof word);
        bits_ |= word << count_;
        int bytes = (63 - count_) / 8;
        next_ += static_cast<std::size_t>(bytes);
        count_ += bytes * 8;
        return;
      }
    }
    while (count_ <= 56) {
      std::uint64_t byte = next_ < in_.size() ? in_[next_] : 0;
      bits_ |= byte << count_;
      ++next_;
      count_ += 8;
    }
  }

  std::span<const unsigned char> in_;
  std::size_t next_ = 0;      // the next byte to load into bits_
  std::uint64_t bits_ = 0;    // loaded, not yet consumed
  int count_ = 0;             // how many of bits_ are loaded
  std::size_t position_ = 0;  // bits consumed
};

// A canonical Huffman code as one lookup table indexed by the next `bits`
// input bits. Each entry is symbol << 5 | the bits the symbol takes: its code
// and the extra bits that follow it, so the walk skips both at once. 0 marks
// a bit pattern no code starts with (an incomplete code).
struct HuffmanTable {
  int bits = 0;
  // Every bit pattern starts a code, or there is at most one code of one bit
  // (or none): what zlib accepts.
  bool complete = false;
  std::vector<std::uint16_t> entries;

  // extraBits[i] follows symbol first + i; symbols outside it have none.
  bool Build(std::span<const std::uint8_t> lengths, std::size_t first = 0,
             std::span<const std::uint8_t> extraBits = {}) {
    std::array<int, kMaxCodeBits + 1> count{};
    for (std::uint8_t l : lengths) ++count[l];
    count[0] = 0;
    bits = 0;
    int left = 1;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
      left = left * 2 - count[static_cast<std::size_t>(len)];
      if (left < 0) return false;  // more codes than the lengths allow
      if (count[static_cast<std::size_t>(len)] != 0) bits = len;
    }
    complete = left == 0 || bits <= 1;
    entries.assign(std::size_t{1} << bits, 0);
    std::array<std::uint32_t, kMaxCodeBits + 1> next{};
    std::uint32_t code = 0;
    for (std::size_t len = 1; len <= kMaxCodeBits; ++len) {
      code = (code + static_cast<std::uint32_t>(count[len - 1])) << 1;
      next[len] = code;
    }
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      std::uint8_t len = lengths[symbol];
      if (len == 0) continue;
      std::size_t extra = symbol >= first && symbol - first < extraBits.size() ? extraBits[symbol - first] : 0;
      std::uint32_t reversed = Reverse(next[len]++, len);
      auto entry = static_cast<std::uint16_t>(symbol << 5 | (len + extra));
      for (std::size_t i = reversed; i < entries.size(); i += std::size_t{1} << len) entries[i] = entry;
    }
    return true;
  }

  // The symbol and its code's bits with its extra bits, nothing taken; the
  // entry 0 where no code matches.
  std::uint16_t LookUp(const BitReader& in) const { return entries[in.PeekLoaded(bits)]; }

  // The symbol, its code and extra bits taken; -1 where no code matches.
  int Decode(BitReader& in) const {
    in.Ensure(bits);
    return DecodeLoaded(in);
  }
  // The same from bits already loaded: at least `bits` of them. An empty
  // code's one entry is 0, so it matches nothing.
  int DecodeLoaded(BitReader& in) const {
    std::uint16_t entry = entries[in.PeekLoaded(bits)];
    if (entry == 0) return -1;
    in.Skip(entry & 31);
    return entry >> 5;
  }

 private:
  static std::uint32_t Reverse(std::uint32_t code, int len) {
    std::uint32_t r = 0;
    for (int i = 0; i < len; ++i, code >>= 1) r = r << 1 | (code & 1);
    return r;
  }
};

class BlockWalker {
 public:
  explicit BlockWalker(std::span<const unsigned char> stream, std::size_t startBit = 0) : in_(stream, startBit) {}

  // One block, its output counted: as Walk's, but every code must be one
  // that zlib accepts, and every match must land inside the stream.
  BlockScan Scan(std::uint64_t before, DeflateBlock& out, BlockCuts* cuts, std::uint64_t step) {
    scan_ = Scanned{.before = before, .cuts = cuts, .step = step};
    if (cuts) cuts->cuts.clear();
    out.startBit = in_.Position();
    out.final = in_.Take(1) != 0;
    std::uint32_t type = in_.Take(2);
    out.stored = type == kStored;
    bool ok = type == kStored ? SkipStored() : type == kFixed ? WalkFixed() : type == kDynamic && WalkDynamic();
    if (in_.Overran()) return BlockScan::NeedMore;
    if (!ok || scan_.refused) return BlockScan::Refused;
    out.endBit = in_.Position();
    out.size = scan_.size;
    out.reach = scan_.reach;
    return BlockScan::Ok;
  }

  Result<DeflateStreamEnd> Walk() {
    for (;;) {
      std::size_t header = in_.Position();
      bool final = in_.Take(1) != 0;
      std::uint32_t type = in_.Take(2);
      bool ok = type == kStored ? SkipStored() : type == kFixed ? WalkFixed() : type == kDynamic && WalkDynamic();
      if (!ok || in_.Overran()) return Fail("not a Deflate stream");
      if (final) return DeflateStreamEnd{header, in_.Position()};
    }
  }

 private:
  bool SkipStored() {
    in_.AlignToByte();
    std::uint32_t len = in_.Take(16);
    std::uint32_t nlen = in_.Take(16);
    if (len != (~nlen & 0xffff)) return false;
    in_.SkipBytes(len);
    scan_.size = len;
    return true;
  }

  bool WalkFixed() {
    std::array<std::uint8_t, 288> litLen{};
    std::fill(litLen.begin(), litLen.begin() + 144, 8);
    std::fill(litLen.begin() + 144, litLen.begin() + 256, 9);
    std::fill(litLen.begin() + 256, litLen.begin() + 280, 7);
    std::fill(litLen.begin() + 280, litLen.end(), 8);
    std::array<std::uint8_t, 30> dist{};
    dist.fill(5);
    return litLen_.Build(litLen, kFirstLength, kLengthExtraBits) && dist_.Build(dist, 0, kDistExtraBits) && Symbols();
  }

  bool WalkDynamic() {
    std::size_t litLenCount = in_.Take(5) + 257;
    std::size_t distCount = in_.Take(5) + 1;
    std::size_t codeLengthCount = in_.Take(4) + 4;
    if (litLenCount > kMaxLitLenCodes || distCount > kMaxDistCodes) return false;
    std::array<std::uint8_t, 19> codeLengthLengths{};
    for (std::size_t i = 0; i < codeLengthCount; ++i)
      codeLengthLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(in_.Take(3));
    if (!codeLength_.Build(codeLengthLengths)) return false;
    if (scan_.on && codeLength_.bits > 1 && !codeLength_.complete) scan_.refused = true;
    std::array<std::uint8_t, kMaxLitLenCodes + kMaxDistCodes> lengths{};
    if (!ReadLengths(std::span(lengths).first(litLenCount + distCount))) return false;
    if (lengths[kEndOfBlock] == 0) return false;
    if (!litLen_.Build(std::span(lengths).first(litLenCount), kFirstLength, kLengthExtraBits) ||
        !dist_.Build(std::span(lengths).subspan(litLenCount, distCount), 0, kDistExtraBits))
      return false;
    if (scan_.on && (!litLen_.complete || !dist_.complete)) scan_.refused = true;
    return Symbols();
  }

  // The code lengths of a dynamic block, with their run-length codes.
  bool ReadLengths(std::span<std::uint8_t> lengths) {
    std::size_t i = 0;
    while (i < lengths.size()) {
      int symbol = codeLength_.Decode(in_);
      if (symbol < 0 || in_.Overran()) return false;
      if (symbol < 16) {
        lengths[i++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t value = 0;
      std::size_t repeat = 0;
      if (symbol == 16) {
        if (i == 0) return false;
        value = lengths[i - 1];
        repeat = in_.Take(2) + 3;
      } else {
        repeat = symbol == 17 ? in_.Take(3) + 3 : in_.Take(7) + 11;
      }
      if (repeat > lengths.size() - i) return false;
      for (; repeat > 0; --repeat) lengths[i++] = value;
    }
    return true;
  }

  bool Symbols() { return scan_.on ? CountSymbols() : WalkSymbols(); }

  // Literals, lengths and distances up to the end-of-block code; their
  // values matter to nobody here, only how many bits each takes.
  bool WalkSymbols() {
    for (;;) {
      if (in_.Overran()) return false;
      in_.Ensure(kLongestPair);
      int symbol = litLen_.DecodeLoaded(in_);
      if (symbol < kEndOfBlock) {
        if (symbol < 0) return false;
        continue;
      }
      if (symbol == kEndOfBlock) return true;
      if (symbol >= kFirstLength + static_cast<int>(kLengthExtraBits.size())) return false;
      int distance = dist_.DecodeLoaded(in_);
      if (distance < 0 || static_cast<std::size_t>(distance) >= kDistExtraBits.size()) return false;
    }
  }

  // The same, with the bytes they give and how far back the matches read.
  bool CountSymbols() {
    std::uint64_t size = 0;
    std::uint64_t reach = 0;
    BlockCuts* cuts = scan_.cuts;
    std::uint64_t nextCut = 0;
    if (cuts) cuts->symbolsBit = in_.Position();
    for (;;) {
      if (in_.Overran()) return false;
      if (cuts && size >= nextCut) {
        cuts->cuts.push_back({in_.Position(), size, static_cast<std::int64_t>(size)});
        nextCut = size + scan_.step;
      }
      in_.Ensure(kLongestPair);
      std::uint16_t entry = litLen_.LookUp(in_);
      if (entry == 0) return false;
      const int symbol = entry >> 5;
      const int taken = entry & 31;
      if (symbol < kEndOfBlock) {
        in_.Skip(taken);
        ++size;
        continue;
      }
      if (symbol == kEndOfBlock) {
        if (cuts) cuts->endOfBlockBit = in_.Position();
        in_.Skip(taken);
        break;
      }
      const auto code = static_cast<std::size_t>(symbol - kFirstLength);
      if (code >= kLengthBase.size()) return false;
      const int extra = kLengthExtraBits[code];
      const std::uint32_t length = kLengthBase[code] + (in_.PeekLoaded(taken) >> (taken - extra));
      in_.Skip(taken);
      std::uint16_t distEntry = dist_.LookUp(in_);
      if (distEntry == 0) return false;
      const auto distCode = static_cast<std::size_t>(distEntry >> 5);
      const int distTaken = distEntry & 31;
      if (distCode >= kDistBase.size()) return false;
      const int distExtra = kDistExtraBits[distCode];
      const std::uint32_t distance = kDistBase[distCode] + (in_.PeekLoaded(distTaken) >> (distTaken - distExtra));
      in_.Skip(distTaken);
      if (distance > size) reach = std::max<std::uint64_t>(reach, distance - size);
      if (cuts) {
        auto& lowest = cuts->cuts.back().lowest;
        lowest = std::min(lowest, static_cast<std::int64_t>(size) - static_cast<std::int64_t>(distance));
      }
      size += length;
    }
    if (reach > scan_.before) return false;
    scan_.size = size;
    scan_.reach = static_cast<std::uint32_t>(reach);
    return true;
  }

  // What Scan counts; off for Walk.
  struct Scanned {
    bool on = true;
    bool refused = false;
    std::uint64_t before = 0;
    BlockCuts* cuts = nullptr;
    std::uint64_t step = 0;
    std::uint64_t size = 0;
    std::uint32_t reach = 0;
  };

  BitReader in_;
  Scanned scan_{.on = false};
  HuffmanTable codeLength_;
  HuffmanTable litLen_;
  HuffmanTable dist_;
};

}  // namespace

BlockScan ScanBlock(std::span<const unsigned char> in, std::size_t startBit, std::uint64_t before, DeflateBlock& out,
                    BlockCuts* cuts, std::uint64_t step) {
  return BlockWalker(in, startBit).Scan(before, out, cuts, step);
}

Result<DeflateStreamEnd> FindStreamEnd(std::span<const unsigned char> stream) {
  auto end = BlockWalker(stream).Walk();
  if (!end) return end;
  if ((end->endBit + 7) / 8 != stream.size()) return Fail("not a Deflate stream");
  return end;
}

Result<void> LeaveStreamOpen(ByteBuffer& stream) {
  auto end = FindStreamEnd(stream);
  if (!end) return Fail(end.error().message);
  stream[end->lastBlockBit / 8] &= static_cast<unsigned char>(~(1u << (end->lastBlockBit % 8)));
  std::size_t used = end->endBit % 8;
  if (used != 0) stream.back() &= static_cast<unsigned char>((1u << used) - 1);
  // The empty stored block: three zero header bits, which fit in the last
  // byte's unused bits or take a byte of their own, then LEN 0 and NLEN.
  std::size_t spare = used == 0 ? 0 : 8 - used;
  if (spare < 3) stream.push_back(0);
  stream.insert(stream.end(), {0x00, 0x00, 0xff, 0xff});
  return {};
}

}  // namespace tarnwick::archive
