// Shared by the fuzz targets: a check that stops the run loudly, so both the
// fuzzer and the replay driver see a broken invariant as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// For a target's own checks, which are the oracle rather than the code under
// test: their comparisons give the fuzzer no coverage worth having, and a
// check looping over every key after every event took most of its time.
#if defined(__clang__)
#define FUZZ_ORACLE __attribute__((no_sanitize("coverage")))
#else
#define FUZZ_ORACLE
#endif
