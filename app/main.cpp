// The quellbox program: the libraries plus this main().
#include <malloc.h>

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
  // Blocks of 128 KiB and more (the indexes of a long run's records, which
  // grow by doubling) are mapped on their own and given back when freed.
  // glibc starts from this threshold but raises it when such a block is
  // freed, after which the blocks a growing index leaves behind stay in
  // the heap, resident: a megabyte and more in a run of 50,000 messages.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  return qb::RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), qb::CommandIo{});
}
