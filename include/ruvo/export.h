/* The export mark of the ruvo library's public calls.
 *
 * The library is built with hidden symbols, and only the calls marked RUVO_API are seen
 * outside the shared library. Define RUVO_API yourself (for instance empty) before the
 * first ruvo header to mark the calls otherwise. On Windows, define RUVO_STATIC when you
 * link the static library; the library's own build defines RUVO_BUILDING. */
#ifndef RUVO_EXPORT_H
#define RUVO_EXPORT_H

#ifndef RUVO_API
#if defined(_WIN32) && !defined(RUVO_STATIC)
#if defined(RUVO_BUILDING)
#define RUVO_API __declspec(dllexport)
#else
#define RUVO_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define RUVO_API __attribute__((visibility("default")))
#else
#define RUVO_API
#endif
#endif

#endif
