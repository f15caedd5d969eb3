// libFuzzer target: a source entry's stream and the file that replaces its
// data, from any bytes. The source is the input itself, or a libdeflate
// stream of part of it (intact or with bytes of the input written over it);
// the file is that part with the rest of the input spliced in. Whatever they
// hold, the entry written from the planner's segments must inflate to the
// file, byte for byte.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <libdeflate.h>

#include "archive/deflate/chunk_compressor.h"
#include "archive/records/zip_records.h"
#include "archive/streams/archive_sink.h"
#include "archive/streams/block_reuse.h"
#include "archive/streams/entry_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick;
using namespace tarnwick::archive;
using Bytes = std::vector<unsigned char>;

void Save(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Deflate(const Bytes& in, int level) {
  libdeflate_compressor* c = ::libdeflate_alloc_compressor(level);
  Bytes out(::libdeflate_deflate_compress_bound(c, in.size()));
  out.resize(::libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
  ::libdeflate_free_compressor(c);
  return out;
}

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t mode = input[0] % 3;
  const std::size_t split = 4 + (static_cast<std::size_t>(input[1]) << 8 | input[2]) % (size - 3);
  const Bytes head(input + 4, input + split), tail(input + split, input + size);
  // The file: the head with the tail spliced in where the fourth byte says.
  const std::size_t at = head.empty() ? 0 : input[3] * head.size() / 256;
  Bytes file(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(at));
  file.insert(file.end(), tail.begin(), tail.end());
  file.insert(file.end(), head.begin() + static_cast<std::ptrdiff_t>(at), head.end());
  Bytes stream;
  if (mode == 0) {
    stream.assign(input, input + size);
  } else {
    stream = Deflate(head, 1 + input[3] % 12);
    if (mode == 2 && !stream.empty())
      for (std::size_t i = 0; i < tail.size() && i < 8; ++i) stream[(at + i * 131) % stream.size()] ^= tail[i];
  }

  char tmpl[] = "/tmp/reuse-fuzz-XXXXXX";
  if (!::mkdtemp(tmpl)) std::abort();
  const fs::path dir = tmpl;
  Save(dir / "source", stream);
  Save(dir / "file", file);
  {
    auto source = File::OpenRead((dir / "source").string());
    auto changed = File::OpenRead((dir / "file").string());
    auto out = File::CreateTruncate((dir / "out").string(), 0600);
    if (!source || !changed || !out) std::abort();
    const EntryDataReader::Bounds bounds{0, stream.size(), head.size(), 0, kMethodDeflate};
    ArchiveSink sink(*out);
    ChunkCompressor workers;
    auto writer = EntryDataWriter::Create(sink, kMethodDeflate, workers, file.size());
    if (!writer) std::abort();
    BlockReuse reuse(*source, bounds, *changed, file.size());
    std::uint64_t next = 0;
    for (;;) {
      auto segment = reuse.Next();
      if (!segment) Fault("the file could not be read");
      if (!*segment) break;
      ReuseSegment& s = **segment;
      if (s.start != next || s.end > file.size() || s.end < s.start) Fault("segments out of order");
      next = s.end;
      auto r = s.reused() ? (*writer)->WriteEncoded(s.data, std::move(s.encoded), s.window)
                          : (*writer)->Write(file.data() + s.start, static_cast<std::size_t>(s.end - s.start));
      if (!r) Fault("write failed");
    }
    if (next != file.size()) Fault("segments do not cover the file");
    if (!(*writer)->Finish() || !sink.Flush() || !out->Close()) Fault("finish failed");
  }
  std::ifstream in(dir / "out", std::ios::binary);
  const Bytes entry((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Bytes back(file.size() + 1);
  std::size_t got = 0;
  libdeflate_decompressor* d = ::libdeflate_alloc_decompressor();
  const auto rc = ::libdeflate_deflate_decompress(d, entry.data(), entry.size(), back.data(), back.size(), &got);
  ::libdeflate_free_decompressor(d);
  fs::remove_all(dir);
  if (rc != LIBDEFLATE_SUCCESS || got != file.size() || std::memcmp(back.data(), file.data(), got) != 0)
    Fault("the entry does not inflate to the file");
  return 0;
}
