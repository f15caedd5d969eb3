#include "core/simple_upcase.h"
#include "platform/name_case.h"

namespace tarnwick {

std::string UpcaseName(std::string_view name) { return SimpleUpcase(name); }

}  // namespace tarnwick
