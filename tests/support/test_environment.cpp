// Every test program runs in the same environment, whatever the caller's:
// local time is UTC, the locale is C.UTF-8, and Qt draws offscreen.  Set
// before main(), so before any test reads the clock or starts Qt.
#include <cstdlib>
#include <ctime>

namespace {

struct TestEnvironment {
  TestEnvironment() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
};

const TestEnvironment kTestEnvironment;

}  // namespace
