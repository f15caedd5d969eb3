/*
 * Turns stored archive names into names of the host and finds entries that Windows would merge or
 * refuse. HostEntryName decodes the bytes, HostRelativePath trims each path element, and
 * CheckHostNames uses both, folding elements so that plain string equality stands for the file
 * system's comparison. One pass over the entries fills a map of whole folded paths and a map of
 * folded children by parent; a second pass, over the children, looks for 8.3 names. With any
 * flavor but Windows, names pass unchanged and the check succeeds at once.
 */
#include "archive/host_names.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "core/text.h"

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

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Upper case as the Windows file systems compare names: ASCII, Latin-1,
// Latin Extended-A, Greek and Cyrillic, which covers the names that archives
// carry in practice.
char32_t FoldChar(char32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // Upper and lower case are neighbours in this block, but the code points left out have no such
  // partner: clearing the low bit of 0x131 would give 0x130, and of 0x149 would give 0x148, a
  // different letter.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // In these two stretches the capital is the odd one of a pair, so 0x13A folds to 0x139;
    // elsewhere it is the even one, so 0x101 folds to 0x100.
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    return oddUpper ? ((c & 1) ? c : c - 1) : (c & ~char32_t{1});
  }
  // 0x3C2, the final sigma, has no capital 0x20 below it, since 0x3A2 is unassigned, so it stays
  // as it is.
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 0x20;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  return c;
}

std::string Fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    auto decoded = DecodeUtf8(text);
    if (!decoded) {
      out.push_back(text[0]);
      text.remove_prefix(1);
      continue;
    }
    AppendUtf8(out, FoldChar(decoded->codePoint));
    text.remove_prefix(decoded->length);
  }
  return out;
}

std::string_view TrimDotsAndBlanks(std::string_view element) {
  while (!element.empty() && (element.back() == '.' || element.back() == ' ')) element.remove_suffix(1);
  return element;
}

// The views point into path, so the caller must keep that text alive. "a//b" yields an empty
// middle element, while "a/" yields only "a" and an empty path yields nothing.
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

// The part before the first dot decides, less its trailing blanks, so "nul .tar.gz" counts as
// "nul". The variable upper holds lower case text, and the names compared with it must be lower
// case too.
bool IsDeviceName(std::string_view element) {
  std::string_view base = element.substr(0, element.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper = AsciiLower(base);
  for (const char* device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
    if (upper == device) return true;
  return upper.size() == 4 && (upper.starts_with("com") || upper.starts_with("lpt")) && upper[3] >= '0' &&
         upper[3] <= '9';
}

// "APPL~N2V.PRO": a name the system makes up for a long one, of 8.3 shape
// with a tilde and a tail of letters or digits.
struct ShortName {
  std::string prefix;     // before the tilde
  std::string extension;  // up to three characters
};
// Expects folded text, since lower case letters in the tail are rejected. The last dot splits off
// the extension and the first tilde ends the prefix: "APPL~N2V.PRO" gives "APPL" and "PRO".
std::optional<ShortName> AsShortName(std::string_view folded) {
  std::size_t dot = folded.rfind('.');
  std::string_view base = folded.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : folded.substr(dot + 1);
  std::size_t tilde = base.find('~');
  if (base.size() > 8 || ext.size() > 3 || tilde == std::string_view::npos || tilde == 0 || tilde + 1 == base.size())
    return std::nullopt;
  for (char c : base.substr(tilde + 1))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return std::nullopt;
  return ShortName{std::string(base.substr(0, tilde)), std::string(ext)};
}

// Whether the system could give the folded long name that short name.
bool CouldShorten(std::string_view longName, const ShortName& s) {
  if (AsShortName(longName)) return false;
  std::size_t dot = longName.rfind('.');
  std::string base, ext;
  for (char c : longName.substr(0, dot))
    if (c != ' ' && c != '.') base.push_back(c);
  if (dot != std::string_view::npos)
    for (char c : longName.substr(dot + 1))
      if (c != ' ') ext.push_back(c);
  // The last comparison fails when blanks or inner dots were dropped from the base, so "A B.TXT"
  // does not fit although "AB" is short enough.
  bool fits = base.size() <= 8 && ext.size() <= 3 && base == std::string(longName.substr(0, dot));
  if (fits) return false;  // an 8.3 name keeps itself as its short name
  // The tail after the tilde plays no part, so a match means only that the pair is possible:
  // "APPLICATION.PROPERTIES" passes for prefix "APPL" and extension "PRO".
  return base.starts_with(s.prefix) && ext.substr(0, 3) == s.extension;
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
    // Trimming can leave an element empty while its slashes stay: "a/. ./b" becomes "a//b", which
    // CheckHostNames then sees as an empty element.
    out += TrimDotsAndBlanks(element);
  }
  return out;
}

Result<void> CheckHostNames(std::span<const CentralEntry> entries, std::span<const std::optional<std::string>> relative,
                            PathFlavor flavor) {
  if (flavor != PathFlavor::Windows) return {};
  std::unordered_map<std::string, std::size_t> byFolded;
  // Every element under its folded parent, for the short-name test.
  std::unordered_map<std::string, std::unordered_map<std::string, std::size_t>> children;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].header.Name;
    // Tested before the skip below, so a name with a false UTF-8 flag fails the check even when
    // its entry is passed over.
    if (!HostEntryName(name, entries[i].header.Flags, flavor))
      return Fail("zip: entry " + Quoted(name) + " is marked UTF-8 but its name is not");
    if (!relative[i]) continue;
    std::string parent;
    const std::string hostPath = HostRelativePath(*relative[i], flavor);
    for (std::string_view element : Elements(hostPath)) {
      if (element.empty()) return Fail("zip: entry " + Quoted(name) + " has a name that Windows cannot hold");
      if (IsDeviceName(element)) return Fail("zip: entry " + Quoted(name) + " names a device on Windows");
      std::string folded = Fold(element);
      // The first entry to bring an element keeps its index, which serves only for the message.
      // Directories spelled "a" and "A" meet under one key without conflict.
      children[parent].try_emplace(folded, i);
      parent += folded + "/";
    }
    // An entry without elements has nothing to compare, and pop_back on an empty string is
    // undefined.
    if (parent.empty()) continue;
    parent.pop_back();
    auto [at, fresh] = byFolded.try_emplace(parent, i);
    // The same name twice is an ordinary replacement; two spellings of it are not.
    if (!fresh && *relative[at->second] != *relative[i])
      return Fail("zip: entries " + Quoted(entries[at->second].header.Name) + " and " + Quoted(name) +
                  " are the same file on Windows");
  }
  // Waits until all entries are in, because a long name may come after the short one. Only names
  // under the same folded parent are paired, and with several conflicts the map's order decides
  // which is reported.
  for (const auto& [parent, names] : children) {
    for (const auto& [folded, index] : names) {
      auto shortName = AsShortName(folded);
      if (!shortName) continue;
      for (const auto& [other, otherIndex] : names) {
        if (other == folded || !CouldShorten(other, *shortName)) continue;
        return Fail("zip: entries " + Quoted(entries[otherIndex].header.Name) + " and " +
                    Quoted(entries[index].header.Name) + " may be the same file on Windows (8.3 short name)");
      }
    }
  }
  return {};
}

}  // namespace tarnwick::archive
