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
  if (n <= 0) return win32::Narrow(wide);
  upper.resize(static_cast<std::size_t>(n));
  return win32::Narrow(upper);
}

}  // namespace tarnwick
