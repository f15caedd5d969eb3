#pragma once
// The three standard streams, made sure of before the program opens
// anything.

namespace tarnwick {

// Opens each standard stream that the program was started without on the
// null device. A scheduler or service manager may start it with descriptor
// 0, 1 or 2 closed; the first file or socket opened would then take that
// number, and the console's lines would be written into it (into the
// connection to the management server, say). Call before anything else
// opens a file or socket.
void OpenMissingStandardStreams();

}  // namespace tarnwick
