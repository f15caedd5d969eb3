#pragma once
// Names in upper case as the host's file system compares them when it
// ignores case, so two names can be judged the same before either is made.

#include <string>
#include <string_view>

namespace tarnwick {

// The UTF-8 name in upper case: on Windows by the system's own table (the
// file system's rules, as CompareStringOrdinal ignores case); elsewhere by
// Unicode's simple uppercase mapping of the Basic Multilingual Plane
// (core/simple_upcase.h), which is what NTFS's table holds.
std::string UpcaseName(std::string_view name);

}  // namespace tarnwick
