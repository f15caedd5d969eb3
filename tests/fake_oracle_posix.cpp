#include "fake_oracle.h"

#include <sqlite3.h>

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace tarnwick::testing {

FakeOracle::FakeOracle(const std::string& script) : db_(dir_ / "server.db"), log_(dir_ / "calls.log") {
  sqlite3* db = nullptr;
  if (sqlite3_open(db_.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create " + db_.string());
  char* error = nullptr;
  int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error);
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw std::runtime_error("fixture script failed: " + message);
}

std::vector<std::string> FakeOracle::Calls() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(log_));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> FakeOracle::Calls(const std::string& word) const {
  std::vector<std::string> lines;
  for (auto& line : Calls())
    if (line == word || line.rfind(word + " ", 0) == 0) lines.push_back(line);
  return lines;
}

std::map<std::string, std::optional<std::string>> FakeOracle::Environment() const {
  return {{"TARNWICK_FAKE_OCI_DB", db_.string()}, {"TARNWICK_FAKE_OCI_LOG", log_.string()}};
}

std::filesystem::path FakeOracle::LibraryDir() { return TARNWICK_FAKE_OCI_DIR; }
std::filesystem::path FakeOracle::LibraryWithoutFetchDir() { return TARNWICK_FAKE_OCI_WITHOUT_FETCH_DIR; }

}  // namespace tarnwick::testing
