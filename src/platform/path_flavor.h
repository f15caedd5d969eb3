#pragma once

namespace tarnwick {

// How a platform spells paths: POSIX separates with '/' only; Windows with
// both '/' and '\\', and has drive letters and UNC names.
enum class PathFlavor { Posix, Windows };

}  // namespace tarnwick
