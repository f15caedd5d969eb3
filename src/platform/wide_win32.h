#pragma once
// UTF-8 inside the program, UTF-16 at the Windows API. Used by the *_win32.cpp
// files only.

#include <string>
#include <string_view>

namespace tarnwick::win32 {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);
// The text of a Windows error code, without the trailing line break.
std::string ErrorText(unsigned long code);

}  // namespace tarnwick::win32
