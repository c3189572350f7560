// Every fuzz target on its seed corpus and on every input that ever broke
// something (tests/fuzz/regressions/<target>/<what it broke>): one named
// row each, run as an ordinary test.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_targets.h"

namespace qb::fuzz {
namespace {

struct Input {
  std::string target;
  std::string kind;  // "seed" or "regression"
  std::string path;
  std::string file;
};

// How gtest names a row's input in its output.
void PrintTo(const Input& input, std::ostream* out) { *out << input.path; }

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') names.push_back(entry->d_name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  for (const Target& target : Targets()) {
    for (const auto& [kind, folder] :
         {std::pair<std::string, std::string>{"seed", "corpus"}, {"regression", "regressions"}}) {
      const std::string path = std::string(QB_FUZZ_DIR) + "/" + folder + "/" + target.name;
      for (const std::string& file : FilesIn(path))
        inputs.push_back({target.name, kind, path + "/" + file, file});
    }
  }
  return inputs;
}

std::string RowName(const ::testing::TestParamInfo<Input>& info) {
  std::string name = info.param.kind + "_" + info.param.target + "_" + info.param.file;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

class FuzzInputTest : public ::testing::TestWithParam<Input> {};

TEST_P(FuzzInputTest, RunsWithinItsPromises) {
  const Input& input = GetParam();
  std::ifstream in(input.path, std::ios::binary);
  ASSERT_TRUE(in.is_open()) << input.path;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  for (const Target& target : Targets()) {
    if (input.target == target.name) target.run(bytes.str());  // a broken promise aborts
  }
}

INSTANTIATE_TEST_SUITE_P(Fuzz, FuzzInputTest, ::testing::ValuesIn(Inputs()), RowName);

TEST(FuzzCorpusTest, EveryTargetHasSeeds) {
  for (const Target& target : Targets()) {
    EXPECT_FALSE(FilesIn(std::string(QB_FUZZ_DIR) + "/corpus/" + target.name).empty()) << target.name;
  }
}

}  // namespace
}  // namespace qb::fuzz
