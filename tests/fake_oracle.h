#pragma once
// The fake Oracle client (tests/fake_oci) seen from a test: the SQLite
// database it serves, the record of the calls it received, and where the
// library file lies.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "test_util.h"

namespace tarnwick::testing {

class FakeOracle {
 public:
  // A fresh database made by the SQL script (CREATE TABLE, INSERT ...).
  explicit FakeOracle(const std::string& script);

  const std::filesystem::path& Database() const { return db_; }
  // The calls received so far, one line each ("prepare SELECT ...", "bind 1 int 5").
  std::vector<std::string> Calls() const;
  // Only the lines starting with the word ("logon", "prepare").
  std::vector<std::string> Calls(const std::string& word) const;
  // The variables that point the fake at this database and record file.
  std::map<std::string, std::optional<std::string>> Environment() const;

  // The directory of the fake libclntsh.so, and of the build that lacks OCIStmtFetch2.
  static std::filesystem::path LibraryDir();
  static std::filesystem::path LibraryWithoutFetchDir();

 private:
  TempDir dir_;
  std::filesystem::path db_;
  std::filesystem::path log_;
};

}  // namespace tarnwick::testing
