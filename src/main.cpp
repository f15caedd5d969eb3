#include "commands/root.h"
#include "platform/standard_streams.h"

int main(int argc, char** argv) {
  // Before anything opens a file or socket, which could take the number of
  // a closed standard stream.
  tarnwick::OpenMissingStandardStreams();
  tarnwick::commands::Execute(argc, argv);
}
