#pragma once
// What an entry's name becomes on the host's file system, and the names that
// the Windows file system would not keep apart. Portable, so the Windows rules
// are tested everywhere.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive/records/zip_records.h"
#include "core/error.h"
#include "platform/path_flavor.h"

namespace tarnwick::archive {

// The name as the host writes it: on Windows a name without the UTF-8 flag is
// read as code page 437, as the format prescribes; one with the flag must be
// valid UTF-8 there, or nothing is returned. Elsewhere the bytes as stored.
std::optional<std::string> HostEntryName(std::string_view stored, std::uint16_t flags, PathFlavor flavor);

// The relative path (forward slashes) under which the host keeps a file of
// this already cleaned relative path: on Windows each element loses its
// trailing dots and blanks, as the system drops them.
std::string HostRelativePath(std::string_view cleaned, PathFlavor flavor);

// On Windows, refuses what can be told from the names alone: any two
// entries that the file system would take as one file or folder (letter case
// by the system's own table, trailing dots and blanks), any element that is a
// device name (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-9 and LPT0-9, also
// with a superscript digit, with any extension or a colon after it), that
// holds a colon, that is left empty, or that is a folder ending in a dot or a
// blank, and any name that HostEntryName cannot give. 8.3 short names cannot
// be told in advance; the file system judges them as each file is made.
// relative[i] is entry i's cleaned path below the destination (before
// HostRelativePath), or nothing when the entry is passed over; two entries of
// the same cleaned path are one name written twice, which is no conflict.
// Checks every name before the caller writes anything.
Result<void> CheckHostNames(std::span<const CentralEntry> entries, std::span<const std::optional<std::string>> relative,
                            PathFlavor flavor);

}  // namespace tarnwick::archive
