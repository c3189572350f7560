// The quellbox program: the libraries plus this main().
#include <clocale>
#include <csignal>
#include <string>
#include <vector>

#include "app/cli.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  // A file-size limit (ulimit -f) makes a write fail, which the program
  // reports, instead of killing it in the middle of a line.
  std::signal(SIGXFSZ, SIG_IGN);
  return qb::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), qb::CommandIo{});
}
