// The quellbox program: the libraries plus this main().
#include <clocale>
#include <string>
#include <vector>

#include "app/cli.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  return qb::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), qb::CommandIo{});
}
