/* The ruvo library's C face: compress, decode, scan and verify packed blocks, for C
 * programs and for every language's foreign-function layer.
 *
 * Rules that hold for every call here:
 * - Every call but ruvo_strerror, ruvo_version and ruvo_compress_bound returns a
 *   ruvo_status: RUVO_OK (0) or an error, which ruvo_strerror names in one line. No
 *   exception and no C++ type crosses this face; running out of memory is
 *   RUVO_ERROR_NO_MEMORY.
 * - A caller's buffer that is too short gives RUVO_ERROR_DST_TOO_SMALL, with the size
 *   needed reported, as snprintf does; nothing is written to the buffer then.
 * - Whatever the input bytes hold, no call reads or writes outside the buffers it is
 *   given, and every call ends. Pointers may be NULL only where a size of 0 goes with
 *   them or where a call says so; otherwise RUVO_ERROR_BAD_ARGUMENT.
 * - Every call may run in several threads at once.
 * - A packed block has no header and may start at any offset. `end` is the address of
 *   the last byte the decoder fetched: it fetches bytes in pairs, so for a block of odd
 *   length that is the byte behind it. */
#ifndef RUVO_RUVO_H
#define RUVO_RUVO_H

#include "ruvo/export.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ruvo_status {
  RUVO_OK = 0,
  RUVO_ERROR_PAST_SOURCE = 1,   /* the block needs a byte beyond the end of the data */
  RUVO_ERROR_NO_ROOM = 2,       /* the block decodes to more plain bytes than allowed */
  RUVO_ERROR_BEFORE_START = 3,  /* a back-reference reaches before the plain data */
  RUVO_ERROR_TOO_LARGE = 4,     /* the plain data is too large to compress */
  RUVO_ERROR_OUT_OF_RANGE = 5,  /* the start address is not inside the data */
  RUVO_ERROR_INTERNAL = 6,      /* a result failed its own check (a library fault) */
  RUVO_ERROR_DST_TOO_SMALL = 7, /* the caller's buffer is too short; see the size */
  RUVO_ERROR_NO_MEMORY = 8,     /* memory ran out */
  RUVO_ERROR_BAD_ARGUMENT = 9   /* a NULL pointer where one is needed */
} ruvo_status;

/* One line saying what a status means; "" for RUVO_OK, a line for unknown codes too. */
RUVO_API const char* ruvo_strerror(int status);

/* The library's version, "major.minor.patch". */
RUVO_API const char* ruvo_version(void);

/* The longest packed block that compressing plain_size bytes can give:
 * plain_size + ceil((plain_size + 1) / 8) + 3, or UINT64_MAX where that does not fit 64
 * bits. A buffer of this size always takes the block. Compressing more than about 1.8 GiB gives RUVO_ERROR_TOO_LARGE. */
RUVO_API uint64_t ruvo_compress_bound(uint64_t plain_size);

/* Compresses plain[0..plain_size) into one packed block at dst. *packed_size is set to
 * the block's length, also when it does not fit dst_capacity (RUVO_ERROR_DST_TOO_SMALL;
 * call again with a buffer that long, or size dst with ruvo_compress_bound). dst may
 * be NULL when dst_capacity is 0. ruvo_compress writes the one exact block this format's
 * encoder gives; ruvo_compress_optimal the smallest block that decodes to the same
 * bytes (never larger, about half as fast): for fitting data into an old block's room. */
RUVO_API ruvo_status ruvo_compress(const void* plain, size_t plain_size, void* dst,
                                   size_t dst_capacity, size_t* packed_size);
RUVO_API ruvo_status ruvo_compress_optimal(const void* plain, size_t plain_size, void* dst,
                                           size_t dst_capacity, size_t* packed_size);

/* Where a block lies and what it decodes to. */
typedef struct ruvo_decode_info {
  uint64_t start;
  uint64_t end;
  uint64_t packed; /* the block's exact length */
  uint64_t plain;  /* plain bytes it decodes to */
} ruvo_decode_info;

/* Checked decode of the block at data[start]. On RUVO_OK, dst holds info->plain plain
 * bytes. When the block decodes to more than dst_capacity bytes, returns
 * RUVO_ERROR_DST_TOO_SMALL with info filled (info->plain is the size needed) and dst
 * untouched. Errors of the data: RUVO_ERROR_OUT_OF_RANGE (start not inside data),
 * PAST_SOURCE, BEFORE_START, and NO_ROOM for a block of more than 4 GiB - 1 plain
 * bytes. info may be NULL. */
RUVO_API ruvo_status ruvo_decode(const void* data, size_t data_size, uint64_t start, void* dst,
                                 size_t dst_capacity, ruvo_decode_info* info);

/* The size first: decodes the block at data[start] without keeping its bytes (in about
 * 64 KiB of memory, whatever the block decodes to), and fills info (info->plain is the
 * buffer size ruvo_decode needs).
 * Errors as for ruvo_decode. info is required. */
RUVO_API ruvo_status ruvo_decode_size(const void* data, size_t data_size, uint64_t start,
                                      ruvo_decode_info* info);

/* One block found by a scan. */
typedef struct ruvo_block {
  uint64_t start;
  uint64_t end;
  uint64_t packed;
  uint64_t plain;
  uint32_t crc32;  /* CRC-32 of the plain bytes */
  int identical;   /* 1: its plain bytes compress again to exactly its bytes */
  int score;       /* 0..99 for a block that is not identical, 100 for one that is */
  char reason[96]; /* why it is not identical ("" when it is); always terminated */
} ruvo_block;

typedef struct ruvo_scan_options {
  uint64_t from;      /* first start address looked at (0) */
  uint64_t to;        /* start addresses below this, cut to the image (UINT64_MAX) */
  uint64_t min_plain; /* blocks with fewer plain bytes are not listed (16) */
  uint64_t max_plain; /* more plain bytes than this: not a block here (2^30) */
  int all;            /* 1: also blocks that decode but are not identical (0) */
  unsigned threads;   /* 0: one per core (0); at most twice the cores (4 at least, 64 at most) */
} ruvo_scan_options;

/* Sets the defaults given above. */
RUVO_API ruvo_status ruvo_scan_options_init(ruvo_scan_options* options);

/* Every block that starts in [from, to), in order of start address (options NULL:
 * the defaults). Without `all`, only identical blocks, those that share bytes with
 * another identical block included (the tail of a block may decode as a shorter
 * identical block, and a foreign block's tail with an exact block behind it as a longer
 * one). Threads that cannot start leave the work to the others; memory that runs out in
 * any thread is RUVO_ERROR_NO_MEMORY. *count is set to the number found; the first
 * min(count, capacity) go to blocks, and RUVO_ERROR_DST_TOO_SMALL says some did not
 * fit. blocks may be NULL when capacity is 0 (to count first). */
RUVO_API ruvo_status ruvo_scan(const void* image, size_t image_size,
                               const ruvo_scan_options* options, ruvo_block* blocks,
                               size_t capacity, size_t* count);

/* Called once per block found, in order, after the scan; a return other than 0 stops
 * the calls. */
typedef int (*ruvo_block_callback)(const ruvo_block* block, void* context);

/* The same scan, handing each block to callback (with context) instead of an array. */
RUVO_API ruvo_status ruvo_scan_each(const void* image, size_t image_size,
                                    const ruvo_scan_options* options, ruvo_block_callback callback,
                                    void* context);

/* What the identity check found. */
typedef struct ruvo_verify_result {
  int identical;       /* 1: compressing the plain bytes gives exactly the block */
  uint64_t block_size; /* the block in the image */
  uint64_t new_size;   /* the block compressed again */
  uint64_t first_diff; /* first differing offset from start */
  int same_plain;      /* 1: the given plain bytes are the block's own */
} ruvo_verify_result;

/* Decodes the block at image[start] and compresses plain (the block's own plain bytes
 * when plain is NULL; plain_size 0 with a pointer means no bytes) in exact mode, then
 * compares the result with the block. RUVO_OK means the check ran: result->identical
 * tells the outcome. Decode errors as for ruvo_decode (plain bytes over 2^30). */
RUVO_API ruvo_status ruvo_verify(const void* image, size_t image_size, uint64_t start,
                                 const void* plain, size_t plain_size, ruvo_verify_result* result);

#ifdef __cplusplus
}
#endif

#endif
