#pragma once
// Paths are UTF-8 text inside the program. std::filesystem reads a plain
// std::string in the system's code page on Windows, so every crossing goes
// through these two.

#include <filesystem>
#include <string>
#include <string_view>

namespace tarnwick {

inline std::filesystem::path U8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace tarnwick
