// Raw Deflate encoders on a set of files, each compressed whole on one
// thread: zlib at levels 3-5 and with other parameters, libdeflate at levels
// 3-6, ISA-L at levels 2-3. Prints time, MB/s and total output against zlib
// level 5's. The file names come on standard input, one a line:
//
//   find /usr/include/c++ -type f | build/bench/encoder_bench

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <zlib.h>

namespace {

using Buf = std::vector<unsigned char>;

// Only the difference between two calls means anything. The steady clock keeps a run's time right
// when the wall clock is adjusted.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The four values deflateTune takes. A good of 0 means no tuning, and Zlib then ignores the other
// three.
struct Tune {
  int good = 0, lazy = 0, nice = 0, chain = 0;
};

// Negative window bits select raw Deflate, without the zlib header and checksum, so that the byte
// counts compare with the other encoders'.
std::size_t Zlib(const Buf& in, Buf& out, int level, int memLevel, Tune tune = {}) {
  z_stream s{};
  ::deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, memLevel, Z_DEFAULT_STRATEGY);
  if (tune.good) ::deflateTune(&s, tune.good, tune.lazy, tune.nice, tune.chain);
  // The bound depends on the stream's parameters, so it is asked for after they are set. With that
  // much room a single deflate call with Z_FINISH can take the whole input.
  out.resize(::deflateBound(&s, static_cast<uLong>(in.size())));
  s.next_in = const_cast<Bytef*>(in.data());
  s.avail_in = static_cast<uInt>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  ::deflate(&s, Z_FINISH);
  std::size_t n = s.total_out;
  ::deflateEnd(&s);
  return n;
}

std::size_t Libdeflate(libdeflate_compressor* c, const Buf& in, Buf& out) {
  out.resize(::libdeflate_deflate_compress_bound(c, in.size()));
  return ::libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
}

std::size_t Isal(const Buf& in, Buf& out, int level, Buf& levelBuffer) {
  isal_zstream s;
  ::isal_deflate_stateless_init(&s);
  s.level = static_cast<std::uint32_t>(level);
  s.level_buf = levelBuffer.data();
  s.level_buf_size = static_cast<std::uint32_t>(levelBuffer.size());
  // Headroom over the input for data that does not shrink: 8000 bytes get 8000 + 1000 + 1024 =
  // 10024, and an empty file still gets 1024.
  out.resize(in.size() + in.size() / 8 + 1024);
  s.next_in = const_cast<unsigned char*>(in.data());
  s.avail_in = static_cast<std::uint32_t>(in.size());
  s.next_out = out.data();
  s.avail_out = static_cast<std::uint32_t>(out.size());
  s.end_of_stream = 1;
  s.flush = NO_FLUSH;
  if (::isal_deflate_stateless(&s) != COMP_OK) return 0;
  return s.total_out;
}

}  // namespace

int main() {
  // Every file is in memory before the first run, so reading is not timed.
  std::vector<Buf> files;
  std::size_t total = 0;
  for (std::string path; std::getline(std::cin, path);) {
    std::ifstream f(path, std::ios::binary);
    Buf b((std::istreambuf_iterator<char>(f)), {});
    total += b.size();
    files.push_back(std::move(b));
  }
  std::printf("%zu files, %zu bytes\n", files.size(), total);
  std::printf("| encoder | s | MB/s | bytes | vs zlib 5 |\n|---|---:|---:|---:|---:|\n");
  // Shared by every run, so its capacity settles at the largest bound asked for so far and later
  // files need no new allocation.
  Buf out;
  std::size_t base = 0;
  auto run = [&](const std::string& name, auto compress) {
    double t0 = Now();
    std::size_t size = 0;
    for (const auto& f : files) size += compress(f);
    double t = Now() - t0;
    // The first run sets the base, so zlib 5 has to stay first. With a base of 1000 bytes, a later
    // 950 prints as -5.00%.
    if (base == 0) base = size;
    std::printf("| %s | %.3f | %.1f | %zu | %+.2f%% |\n", name.c_str(), t, static_cast<double>(total) / t / 1e6, size,
                100.0 * (static_cast<double>(size) / static_cast<double>(base) - 1));
  };
  run("zlib 5", [&](const Buf& b) { return Zlib(b, out, 5, 8); });
  run("zlib 5, memLevel 9", [&](const Buf& b) { return Zlib(b, out, 5, 9); });
  run("zlib 4", [&](const Buf& b) { return Zlib(b, out, 4, 8); });
  run("zlib 3", [&](const Buf& b) { return Zlib(b, out, 3, 8); });
  for (Tune t : {Tune{8, 16, 32, 16}, Tune{4, 8, 32, 16}, Tune{8, 16, 32, 8}}) {
    run("zlib 5, deflateTune " + std::to_string(t.good) + "," + std::to_string(t.lazy) + "," + std::to_string(t.nice) +
            "," + std::to_string(t.chain),
        [&](const Buf& b) { return Zlib(b, out, 5, 8, t); });
  }
  for (int level : {3, 4, 5, 6}) {
    // This setup stays outside the clock, unlike zlib's, which is repeated for each file inside
    // the timed part.
    libdeflate_compressor* c = ::libdeflate_alloc_compressor(level);
    run("libdeflate " + std::to_string(level), [&](const Buf& b) { return Libdeflate(c, b, out); });
    ::libdeflate_free_compressor(c);
  }
  Buf levelBuffer(ISAL_DEF_LVL3_LARGE);
  for (int level : {2, 3})
    run("ISA-L " + std::to_string(level), [&](const Buf& b) { return Isal(b, out, level, levelBuffer); });
  return 0;
}
