#include "http/ca_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/http_exchange.h"
#include "test_util.h"

namespace tarnwick::http {
namespace {

using ::testing::HasSubstr;

constexpr const char* kPem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";

TEST(CaFile, WhereTheLibraryReadsOneItMustHoldACertificate) {
  if (!ExchangeTrustsCaFile()) GTEST_SKIP() << "WinHTTP trusts the store only";
  testing::TempDir dir;
  testing::WriteFile(dir / "ca.pem", std::string("# the private CA\n") + kPem);
  testing::WriteFile(dir / "empty.pem", "");
  testing::WriteFile(dir / "key.pem", "-----BEGIN PRIVATE KEY-----\n");
  EXPECT_EQ(CaFileProblem((dir / "ca.pem").string()), std::nullopt);
  const std::string noBlock = "holds no PEM certificate (a \"-----BEGIN CERTIFICATE-----\" block)";
  EXPECT_EQ(CaFileProblem((dir / "empty.pem").string()), noBlock);
  EXPECT_EQ(CaFileProblem((dir / "key.pem").string()), noBlock);
  EXPECT_EQ(CaFileProblem(""), "no file named");
  EXPECT_THAT(CaFileProblem((dir / "missing.pem").string()).value_or(""), HasSubstr("No such file or directory"));
  EXPECT_THAT(CaFileProblem(dir.path().string()).value_or(""), HasSubstr("Is a directory"));
}

TEST(CaFile, WhereTheSystemStoreAloneIsTrustedTheFileIsRefusedWithTheWayToTheStore) {
  if (ExchangeTrustsCaFile()) GTEST_SKIP() << "libcurl reads the file";
  testing::TempDir dir;
  testing::WriteFile(dir / "ca.pem", kPem);
  std::optional<std::string> problem = CaFileProblem((dir / "ca.pem").string());
  ASSERT_TRUE(problem);
  EXPECT_THAT(*problem, HasSubstr("certutil -addstore Root ca.pem"));
  EXPECT_THAT(*problem, HasSubstr("Import-Certificate -FilePath ca.pem -CertStoreLocation Cert:\\CurrentUser\\Root"));
}

}  // namespace
}  // namespace tarnwick::http
