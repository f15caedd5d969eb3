#include "archive/names/host_names.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "core/text.h"
#include "platform/name_case.h"

namespace tarnwick::archive {

namespace {

// Code page 437's characters 0x80 to 0xFF.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

std::string_view TrimDotsAndBlanks(std::string_view element) {
  while (!element.empty() && (element.back() == '.' || element.back() == ' ')) element.remove_suffix(1);
  return element;
}

std::vector<std::string_view> Elements(std::string_view path) {
  std::vector<std::string_view> out;
  while (!path.empty()) {
    std::size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

// Windows takes these as devices in any folder, with any extension, and
// with a stream or drive colon after them ("con:", "aux:.txt"); a digit of
// COM and LPT may be a superscript one.
bool IsDeviceName(std::string_view element) {
  std::string_view base = element.substr(0, element.find_first_of(".:"));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string lower = AsciiLower(base);
  for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (lower == device) return true;
  if (!lower.starts_with("com") && !lower.starts_with("lpt")) return false;
  std::string_view digit = std::string_view(lower).substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\u00b9" || digit == "\u00b2" ||
         digit == "\u00b3";
}

std::string Quoted(std::string_view name) { return "\"" + Shown(name) + "\""; }

}  // namespace

std::optional<std::string> HostEntryName(std::string_view stored, std::uint16_t flags, PathFlavor flavor) {
  if (flavor != PathFlavor::Windows) return std::string(stored);
  if (flags & kFlagUtf8) {
    if (!IsUtf8(stored)) return std::nullopt;
    return std::string(stored);
  }
  std::string out;
  out.reserve(stored.size());
  for (char c : stored) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80)
      out.push_back(c);
    else
      AppendUtf8(out, kCp437High[byte - 0x80]);
  }
  return out;
}

std::string HostRelativePath(std::string_view cleaned, PathFlavor flavor) {
  if (flavor != PathFlavor::Windows) return std::string(cleaned);
  std::string out;
  out.reserve(cleaned.size());
  for (std::string_view element : Elements(cleaned)) {
    if (!out.empty()) out.push_back('/');
    out += TrimDotsAndBlanks(element);
  }
  return out;
}

Result<void> CheckHostNames(std::span<const CentralEntry> entries, std::span<const std::optional<std::string>> relative,
                            PathFlavor flavor) {
  if (flavor != PathFlavor::Windows) return {};
  // Every folder and file named so far, as a tree: a node is found by its
  // parent's number and its name in upper case less trailing dots and blanks
  // (which Windows drops), and keeps the spelling and the entry that first
  // named it. Node 0 is the destination. The keys stay linear in the names'
  // length however deep they go.
  struct Node {
    std::string spelling;
    std::size_t entry;
  };
  std::vector<Node> nodes(1);
  std::unordered_map<std::string, std::size_t> children;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].header.Name;
    if (!HostEntryName(name, entries[i].header.Flags, flavor))
      return Fail("zip: entry " + Quoted(name) + " is marked UTF-8 but its name is not");
    if (!relative[i]) continue;
    const std::vector<std::string_view> elements = Elements(*relative[i]);
    std::size_t parent = 0;
    std::size_t prefixLength = 0;  // of the path up to the element before
    for (std::size_t k = 0; k < elements.size(); ++k) {
      const std::string_view element = elements[k];
      const std::string_view kept = TrimDotsAndBlanks(element);
      const bool last = k + 1 == elements.size();
      if (kept.empty()) return Fail("zip: entry " + Quoted(name) + " has a name that Windows cannot hold");
      if (IsDeviceName(element)) return Fail("zip: entry " + Quoted(name) + " names a device on Windows");
      // "a.txt:x" is a stream of a.txt, "a.txt::$DATA" a.txt itself, "C:" a drive.
      if (element.find(':') != std::string_view::npos)
        return Fail("zip: entry " + Quoted(name) + " has a colon in its name, which Windows cannot hold");
      // Windows would make the folder without them and then miss it.
      if (!last && kept.size() != element.size())
        return Fail("zip: entry " + Quoted(name) + " has a folder name that ends in a dot or a blank, which Windows " +
                    "cannot hold");
      auto [at, fresh] = children.try_emplace(std::to_string(parent) + "/" + UpcaseName(kept), nodes.size());
      if (fresh) {
        nodes.push_back(Node{std::string(element), i});
      } else if (const Node& node = nodes[at->second]; node.spelling != element) {
        // The same name twice is an ordinary replacement; two spellings of it are not.
        const std::string& other = entries[node.entry].header.Name;
        const std::string_view path = std::string_view(*relative[i]).substr(0, prefixLength);
        const bool otherWhole = *relative[node.entry] == std::string(path) + node.spelling;
        if (last && otherWhole)
          return Fail("zip: entries " + Quoted(other) + " and " + Quoted(name) + " are the same file on Windows");
        return Fail("zip: entries " + Quoted(other) + " and " + Quoted(name) + " name " +
                    Quoted(std::string(path) + node.spelling) + " and " +
                    Quoted(std::string(path) + std::string(element)) + ", which are the same on Windows");
      }
      parent = at->second;
      prefixLength += element.size() + 1;
    }
  }
  return {};
}

}  // namespace tarnwick::archive
