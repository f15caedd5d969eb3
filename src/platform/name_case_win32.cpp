#include <windows.h>

#include "platform/name_case.h"
#include "platform/wide_win32.h"

namespace tarnwick {

std::string UpcaseName(std::string_view name) {
  std::wstring wide = win32::Widen(name);
  if (wide.empty()) return {};
  // Without LCMAP_LINGUISTIC_CASING the mapping follows the file system's
  // rules, one UTF-16 unit to one, whatever the user's language.
  std::wstring upper(wide.size(), L'\0');
  int n = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.data(), static_cast<int>(wide.size()),
                        upper.data(), static_cast<int>(upper.size()), nullptr, nullptr, 0);
  // A failed mapping leaves the names as they are; the file system still
  // judges them when they are made.
  if (n != static_cast<int>(wide.size())) return std::string(name);
  // NTFS upper-cases each UTF-16 unit by its table of the Basic
  // Multilingual Plane alone, so a character beyond it keeps its case.
  for (std::size_t i = 0; i < wide.size(); ++i)
    if (wide[i] >= 0xD800 && wide[i] <= 0xDFFF) upper[i] = wide[i];
  return win32::Narrow(upper);
}

}  // namespace tarnwick
