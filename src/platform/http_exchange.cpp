// The transfer-coding rule both back ends apply while an answer comes in.

#include "platform/http_exchange.h"

#include "core/text.h"

namespace tarnwick::http {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::string> UnacceptedTransferCoding(std::string_view value) {
  while (!value.empty()) {
    size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    value = comma == std::string_view::npos ? std::string_view{} : value.substr(comma + 1);
    // A coding may carry parameters after ';'; none of ours do.
    item = item.substr(0, item.find(';'));
    while (!item.empty() && IsSpace(item.front())) item.remove_prefix(1);
    while (!item.empty() && IsSpace(item.back())) item.remove_suffix(1);
    if (item.empty() || EqualsIgnoreAsciiCase(item, "chunked") || EqualsIgnoreAsciiCase(item, "identity")) continue;
    return std::string(item);
  }
  return std::nullopt;
}

std::string TransferCodingRefusal(std::string_view coding) {
  return "the response uses the transfer coding \"" + Shown(coding) + "\"; only chunked and identity are read";
}

}  // namespace tarnwick::http
