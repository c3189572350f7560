/*
 * Builds the on-disk mail that the Maildir tests read, and lists folders so the results can be
 * checked. Deliver goes through WriteFile, which makes no folders, so MakeMaildir has to run
 * first. A file that cannot be opened throws.
 */
#include "tests/platform_linux/mail_fixtures.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace qb::mailtest {

std::string MailFixture(const std::string& name) {
  std::ifstream in(std::string(QB_TEST_DATA_DIR) + "/mail/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void MakeMaildir(const std::string& path) {
  // mkdir makes one level at a time, so the folder itself has to come before its three subfolders.
  for (const std::string& p : {path, path + "/cur", path + "/new", path + "/tmp"}) ::mkdir(p.c_str(), 0700);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

void Deliver(const std::string& maildir, const std::string& sub, const std::string& file_name,
             const std::string& bytes) {
  WriteFile(maildir + "/" + sub + "/" + file_name, bytes);
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare against a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qb::mailtest
