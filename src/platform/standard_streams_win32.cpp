#include <windows.h>

#include <initializer_list>

#include "platform/standard_streams.h"

namespace tarnwick {

void OpenMissingStandardStreams() {
  // Handles are not numbers that the next file reuses, so a missing one
  // cannot send output into a socket; it is still given the null device, so
  // that the console and the jar tool, which inherits the three, find one.
  struct Stream {
    DWORD id;
    DWORD access;
  };
  for (Stream stream : {Stream{STD_INPUT_HANDLE, GENERIC_READ}, Stream{STD_OUTPUT_HANDLE, GENERIC_WRITE},
                        Stream{STD_ERROR_HANDLE, GENERIC_WRITE}}) {
    HANDLE handle = GetStdHandle(stream.id);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE null = CreateFileW(L"NUL", stream.access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(stream.id, null);
  }
}

}  // namespace tarnwick
