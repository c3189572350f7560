// A check inside a fuzz target: a broken promise is a crash, so that
// libFuzzer keeps the input and the ordinary test fails on it.
#pragma once

#include <cstdio>
#include <cstdlib>

#define QB_FUZZ_CHECK(condition)                                                              \
  do {                                                                                        \
    if (!(condition)) {                                                                       \
      std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                           \
    }                                                                                         \
  } while (false)
