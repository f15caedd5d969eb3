// libFuzzer target: any bytes as an archive, extracted into a scratch
// directory. Whatever the input, nothing may appear outside the destination;
// an archive that extracts must repack into one that reads back.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "archive/archive.h"
#include "archive/streams/zip_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace tarnwick::archive;

// jail/scratch/{in.zip,dest,out.zip}: an escape lands in scratch or jail.
struct Scratch {
  fs::path jail, scratch, input, dest, output;
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "archive-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    jail = tmpl;
    scratch = jail / "scratch";
    input = scratch / "in.zip";
    dest = scratch / "dest";
    output = scratch / "out.zip";
    fs::create_directory(scratch);
  }
};

void CheckOnly(const fs::path& dir, std::initializer_list<const char*> allowed) {
  for (const auto& e : fs::directory_iterator(dir)) {
    bool ok = false;
    for (const char* name : allowed) ok |= e.path().filename() == name;
    if (!ok) {
      std::fprintf(stderr, "escaped the destination: %s\n", e.path().c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Scratch s;
  {
    std::ofstream in(s.input, std::ios::binary | std::ios::trunc);
    in.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  fs::remove_all(s.dest);
  fs::create_directory(s.dest);
  auto map = UnzipWithMetadata(s.input.string(), s.dest.string());
  CheckOnly(s.jail, {"scratch"});
  CheckOnly(s.scratch, {"in.zip", "dest"});
  if (map) {
    auto packed = ZipWithMetadata(s.output.string(), s.dest.string(), *map);
    if (packed) {
      auto reread = ZipReader::Open(s.output.string());
      if (!reread) {
        std::fprintf(stderr, "repacked archive does not read: %s\n", reread.error().message.c_str());
        std::abort();
      }
    }
    fs::remove(s.output);
  }
  fs::remove_all(s.dest);
  return 0;
}
