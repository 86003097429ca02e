/* RUVO_ASAN is defined when the tests are built with AddressSanitizer, whose processes
 * need far more address space than the limits some tests set (ulimit -v, RLIMIT_AS):
 * those tests are skipped there. For C and C++ alike. */
#ifndef RUVO_TESTS_ADDRESS_SANITIZER_H
#define RUVO_TESTS_ADDRESS_SANITIZER_H
#if defined(__SANITIZE_ADDRESS__)
#define RUVO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUVO_ASAN 1
#endif
#endif
#endif
