/*
 * Checks that a transfer coding list passes as nullopt or yields the name of the coding that gets
 * it refused.
 */
#include "platform/http_exchange.h"

#include <gtest/gtest.h>

namespace tarnwick::http {
namespace {

TEST(HttpTransferCoding, OnlyChunkedAndIdentityAreRead) {
  for (const char* accepted : {"chunked", " Chunked ", "identity, chunked", "", "chunked;x=1"})
    EXPECT_EQ(UnacceptedTransferCoding(accepted), std::nullopt) << accepted;
  // The name comes back without its leading blank, and a later chunked does not excuse it.
  EXPECT_EQ(UnacceptedTransferCoding(" gzip, chunked"), "gzip");
  EXPECT_EQ(UnacceptedTransferCoding("chunked, deflate"), "deflate");
  EXPECT_EQ(UnacceptedTransferCoding("x-compress"), "x-compress");
}

}  // namespace
}  // namespace tarnwick::http
