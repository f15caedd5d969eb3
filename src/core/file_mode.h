#pragma once
// A file mode packed the Unix way, as ZIP's external attributes and both
// file-system seams carry it: type in 0xF000, set-user-ID 0x800, set-group-ID
// 0x400, sticky 0x200, permissions 0777.

#include <cstdint>

namespace tarnwick {

inline constexpr std::uint32_t kModeTypeMask = 0xF000;
inline constexpr std::uint32_t kModeFifo = 0x1000;
inline constexpr std::uint32_t kModeCharDevice = 0x2000;
inline constexpr std::uint32_t kModeDir = 0x4000;
inline constexpr std::uint32_t kModeBlockDevice = 0x6000;
inline constexpr std::uint32_t kModeRegular = 0x8000;
inline constexpr std::uint32_t kModeSymlink = 0xA000;
inline constexpr std::uint32_t kModeSocket = 0xC000;
inline constexpr std::uint32_t kModeSetUid = 0x800;
inline constexpr std::uint32_t kModeSetGid = 0x400;
inline constexpr std::uint32_t kModeSticky = 0x200;
inline constexpr std::uint32_t kModePermMask = 0777;
inline constexpr std::uint32_t kModeOwnerWrite = 0200;

}  // namespace tarnwick
