/* The C face used from a program compiled as C: compress (exact and smallest) and decode
 * round trips, the short-buffer answers, decode errors on damaged blocks, a scan into
 * an array and by callback, and the identity check; then, in child processes with a
 * small address space, a scan whose threads run out of memory or cannot all start, and
 * the size of a block far larger than that space. Prints each failed check and exits
 * with 1 when any failed. */
#define _POSIX_C_SOURCE 200809L
#include "ruvo/ruvo.h"

#include "../AddressSanitizer.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

static int Failures = 0;

#define CHECK(cond)                                                                                \
  do {                                                                                             \
    if (!(cond)) {                                                                                 \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                     \
      ++Failures;                                                                                  \
    }                                                                                              \
  } while (0)

/* Text with repeats, so the blocks are shorter than their plain bytes. */
static void FillText(unsigned char* p, size_t n, unsigned seed) {
  static const char* const words[] = {"packed ", "block ", "plain ", "bytes ", "scan ", "image "};
  size_t i = 0;
  while (i < n) {
    const char* w;
    seed = seed * 1103515245u + 12345u;
    w = words[(seed >> 16) % 6];
    while (*w && i < n)
      p[i++] = (unsigned char)*w++;
  }
}

static void RoundTrips(void) {
  static const size_t sizes[] = {0, 1, 2, 17, 1000, 70000};
  size_t k;
  for (k = 0; k < sizeof sizes / sizeof sizes[0]; ++k) {
    const size_t n = sizes[k];
    int optimal;
    unsigned char* plain = malloc(n + 1);
    const size_t bound = (size_t)ruvo_compress_bound(n);
    unsigned char* packed = malloc(bound);
    FillText(plain, n, (unsigned)k);
    for (optimal = 0; optimal < 2; ++optimal) {
      size_t packedSize = 0;
      ruvo_decode_info info;
      unsigned char* back;
      ruvo_status s = optimal ? ruvo_compress_optimal(plain, n, packed, bound, &packedSize)
                              : ruvo_compress(plain, n, packed, bound, &packedSize);
      CHECK(s == RUVO_OK);
      CHECK(packedSize > 0 && packedSize <= bound);
      if (n >= 1000) CHECK(packedSize < n / 2);

      /* The size first, then the bytes. */
      s = ruvo_decode_size(packed, packedSize, 0, &info);
      CHECK(s == RUVO_OK);
      CHECK(info.plain == n && info.packed == packedSize && info.start == 0);
      CHECK(info.end == ((packedSize + 1) & ~(size_t)1) - 1);
      back = malloc(n + 1);
      s = ruvo_decode(packed, packedSize, 0, back, n, &info);
      CHECK(s == RUVO_OK);
      CHECK(info.plain == n && memcmp(back, plain, n) == 0);
      free(back);
    }
    free(plain);
    free(packed);
  }
}

static void ShortBuffers(void) {
  unsigned char plain[300];
  unsigned char packed[400];
  unsigned char small[8];
  unsigned char out[300];
  size_t packedSize = 0, needed = 0;
  ruvo_decode_info info;
  FillText(plain, sizeof plain, 7);
  CHECK(ruvo_compress(plain, sizeof plain, packed, sizeof packed, &packedSize) == RUVO_OK);

  /* Compress into too little room: the size needed, the buffer untouched. */
  memset(small, 0xAB, sizeof small);
  CHECK(ruvo_compress(plain, sizeof plain, small, sizeof small, &needed) ==
        RUVO_ERROR_DST_TOO_SMALL);
  CHECK(needed == packedSize);
  CHECK(small[0] == 0xAB && small[7] == 0xAB);
  CHECK(ruvo_compress(plain, sizeof plain, NULL, 0, &needed) == RUVO_ERROR_DST_TOO_SMALL);
  CHECK(needed == packedSize);

  /* Decode into too little room: the size needed. */
  memset(out, 0xCD, sizeof out);
  CHECK(ruvo_decode(packed, packedSize, 0, out, 299, &info) == RUVO_ERROR_DST_TOO_SMALL);
  CHECK(info.plain == 300 && out[0] == 0xCD);
  CHECK(ruvo_decode(packed, packedSize, 0, out, 300, NULL) == RUVO_OK);
  CHECK(memcmp(out, plain, 300) == 0);
}

static void Errors(void) {
  unsigned char plain[200];
  unsigned char packed[300];
  unsigned char out[400];
  size_t packedSize = 0;
  ruvo_decode_info info;
  ruvo_verify_result verify;
  FillText(plain, sizeof plain, 3);
  CHECK(ruvo_compress(plain, sizeof plain, packed, sizeof packed, &packedSize) == RUVO_OK);

  /* A block cut short runs past the end of the data. */
  CHECK(ruvo_decode(packed, packedSize / 2, 0, out, sizeof out, &info) == RUVO_ERROR_PAST_SOURCE);
  CHECK(ruvo_decode_size(packed, packedSize / 2, 0, &info) == RUVO_ERROR_PAST_SOURCE);
  CHECK(ruvo_decode(packed, packedSize, packedSize, out, sizeof out, &info) ==
        RUVO_ERROR_OUT_OF_RANGE);
  CHECK(ruvo_verify(packed, packedSize / 2, 0, NULL, 0, &verify) == RUVO_ERROR_PAST_SOURCE);

  /* Missing pointers. */
  CHECK(ruvo_compress(NULL, 5, out, sizeof out, &packedSize) == RUVO_ERROR_BAD_ARGUMENT);
  CHECK(ruvo_compress(plain, sizeof plain, out, sizeof out, NULL) == RUVO_ERROR_BAD_ARGUMENT);
  CHECK(ruvo_decode(packed, packedSize, 0, NULL, 10, &info) == RUVO_ERROR_BAD_ARGUMENT);
  CHECK(ruvo_decode_size(packed, packedSize, 0, NULL) == RUVO_ERROR_BAD_ARGUMENT);
  CHECK(ruvo_scan(packed, packedSize, NULL, NULL, 0, NULL) == RUVO_ERROR_BAD_ARGUMENT);
  CHECK(ruvo_scan_each(packed, packedSize, NULL, NULL, NULL) == RUVO_ERROR_BAD_ARGUMENT);

  /* Every status has its line; only RUVO_OK has none. */
  CHECK(strcmp(ruvo_strerror(RUVO_OK), "") == 0);
  CHECK(strcmp(ruvo_strerror(RUVO_ERROR_PAST_SOURCE),
               "the packed block runs past the end of the data") == 0);
  {
    int s;
    for (s = RUVO_ERROR_PAST_SOURCE; s <= RUVO_ERROR_BAD_ARGUMENT; ++s)
      CHECK(strlen(ruvo_strerror(s)) > 0 && strcmp(ruvo_strerror(s), ruvo_strerror(99)) != 0);
  }
}

/* An image: filler, a block at 1001, filler, a block at 3000, filler. */
#define ImageSize 6000
static unsigned char Image[ImageSize];
static size_t PlainSizes[2] = {700, 1500};
static const uint64_t Starts[2] = {1001, 3000};

static void MakeImage(void) {
  size_t i, k;
  for (i = 0; i < ImageSize; ++i)
    Image[i] = (unsigned char)(i * 7 + (i >> 3));
  for (k = 0; k < 2; ++k) {
    unsigned char plain[1500];
    size_t packedSize = 0;
    FillText(plain, PlainSizes[k], (unsigned)(k + 11));
    CHECK(ruvo_compress(plain, PlainSizes[k], Image + Starts[k], ImageSize - Starts[k],
                        &packedSize) == RUVO_OK);
  }
}

struct TSeen {
  size_t Count;
  uint64_t Starts[8];
  int StopAfter;
};

static int OnBlock(const ruvo_block* block, void* context) {
  struct TSeen* seen = context;
  if (seen->Count < 8) seen->Starts[seen->Count] = block->start;
  ++seen->Count;
  return seen->StopAfter != 0 && (int)seen->Count >= seen->StopAfter;
}

static void ScanAndVerify(void) {
  ruvo_block blocks[4];
  ruvo_block one[1];
  size_t count = 0;
  ruvo_scan_options options;
  struct TSeen seen;
  ruvo_verify_result verify;
  unsigned char other[700];
  MakeImage();
  CHECK(ruvo_scan_options_init(&options) == RUVO_OK);
  CHECK(options.min_plain == 16 && options.all == 0 && options.to == UINT64_MAX);
  options.threads = 2;

  CHECK(ruvo_scan(Image, ImageSize, &options, blocks, 4, &count) == RUVO_OK);
  CHECK(count == 2);
  if (count == 2) {
    size_t k;
    for (k = 0; k < 2; ++k) {
      CHECK(blocks[k].start == Starts[k]);
      CHECK(blocks[k].plain == PlainSizes[k]);
      CHECK(blocks[k].identical == 1 && blocks[k].score == 100 && blocks[k].reason[0] == 0);
    }
  }
  /* Counting first, then too small an array. */
  CHECK(ruvo_scan(Image, ImageSize, NULL, NULL, 0, &count) == RUVO_ERROR_DST_TOO_SMALL);
  CHECK(count == 2);
  CHECK(ruvo_scan(Image, ImageSize, NULL, one, 1, &count) == RUVO_ERROR_DST_TOO_SMALL);
  CHECK(count == 2 && one[0].start == Starts[0]);
  /* A range that holds the second block only. */
  options.from = 2000;
  CHECK(ruvo_scan(Image, ImageSize, &options, blocks, 4, &count) == RUVO_OK);
  CHECK(count == 1 && blocks[0].start == Starts[1]);

  memset(&seen, 0, sizeof seen);
  CHECK(ruvo_scan_each(Image, ImageSize, NULL, OnBlock, &seen) == RUVO_OK);
  CHECK(seen.Count == 2 && seen.Starts[0] == Starts[0] && seen.Starts[1] == Starts[1]);
  memset(&seen, 0, sizeof seen);
  seen.StopAfter = 1;
  CHECK(ruvo_scan_each(Image, ImageSize, NULL, OnBlock, &seen) == RUVO_OK);
  CHECK(seen.Count == 1);

  CHECK(ruvo_verify(Image, ImageSize, Starts[0], NULL, 0, &verify) == RUVO_OK);
  CHECK(verify.identical == 1 && verify.same_plain == 1 && verify.block_size == verify.new_size);
  FillText(other, sizeof other, 11);
  other[100] ^= 1;
  CHECK(ruvo_verify(Image, ImageSize, Starts[0], other, sizeof other, &verify) == RUVO_OK);
  CHECK(verify.identical == 0 && verify.same_plain == 0);
  CHECK(verify.first_diff < verify.block_size);
}

/* Runs check() in a child process limited to `bytes` of address space; the child's
 * exit code is check()'s return value, which must be `expected`. A child killed by a
 * signal (an abort) fails. */
/* Runs check in a child whose address space is limited to `bytes` in all, or with
   `above` set, to `bytes` more than the child has mapped already. */
static void InSpace(const char* what, size_t bytes, int above, int (*check)(void), int expected) {
  int status = 0;
  const pid_t child = fork();
  if (child == 0) {
    struct rlimit limit;
    if (above) {
      unsigned long pages = 0;
      FILE* statm = fopen("/proc/self/statm", "r");
      if (statm == NULL || fscanf(statm, "%lu", &pages) != 1) _exit(99);
      fclose(statm);
      bytes += (size_t)pages * (size_t)sysconf(_SC_PAGESIZE);
    }
    limit.rlim_cur = bytes;
    limit.rlim_max = bytes;
    setrlimit(RLIMIT_AS, &limit);
    _exit(check());
  }
  if (child < 0 || waitpid(child, &status, 0) != child) {
    fprintf(stderr, "%s: no child process\n", what);
    ++Failures;
    return;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != expected) {
    fprintf(stderr, "%s: the child %s %d, not %d\n", what,
            WIFEXITED(status) ? "returned" : "was killed by signal",
            WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), expected);
    ++Failures;
  }
}

static void InSmallSpace(const char* what, size_t bytes, int (*check)(void), int expected) {
  InSpace(what, bytes, 0, check, expected);
}

static unsigned char* Ones;
static const size_t OnesSize = (size_t)8 << 20;

/* Every start decodes 0xFF bytes as literals to the end: the list of everything keeps a
 * memo of such decodes per thread, more than the child's space holds. */
static int ScanOfOnes(void) {
  ruvo_scan_options options;
  size_t count = 0;
  ruvo_scan_options_init(&options);
  options.all = 1;
  options.threads = 2;
  return ruvo_scan(Ones, OnesSize, &options, NULL, 0, &count);
}

/* A scan asking for more threads than can start: the ones that did start do the work. */
static int ScanWithManyThreads(void) {
  ruvo_scan_options options;
  size_t count = 0;
  ruvo_block blocks[4];
  ruvo_scan_options_init(&options);
  options.threads = UINT_MAX;
  if (ruvo_scan(Ones, OnesSize, &options, blocks, 4, &count) != RUVO_OK) return 1;
  return count == 2 && blocks[0].start == 1001 && blocks[1].start == 3000 ? 0 : 2;
}

static unsigned char* Zeros;
static size_t ZerosBlockSize;
static const uint64_t ZerosSize = (uint64_t)128 << 20;

static int SizeOfZeros(void) {
  ruvo_decode_info info;
  const ruvo_status s = ruvo_decode_size(Zeros, ZerosBlockSize, 0, &info);
  if (s != RUVO_OK) return s;
  return info.plain == ZerosSize && info.packed == ZerosBlockSize ? 0 : 100;
}

static void Limits(void) {
  unsigned char* plain;
  unsigned char* packed;
#ifdef RUVO_ASAN
  return;
#endif
  Ones = malloc(OnesSize);
  plain = calloc((size_t)ZerosSize, 1);
  packed = malloc((size_t)ruvo_compress_bound(ZerosSize));
  if (Ones == NULL || plain == NULL || packed == NULL) {
    fprintf(stderr, "no memory for the inputs\n");
    ++Failures;
    return;
  }
  memset(Ones, 0xFF, OnesSize);
  InSmallSpace("scan of 0xFF bytes, 2 threads", 100000 * 1024, ScanOfOnes, RUVO_ERROR_NO_MEMORY);
  MakeImage();
  memcpy(Ones, Image, ImageSize);
  /* Room for the calling thread's work but not for a thread's stack (8 MiB): not what the
     parent happens to hold free in its heap, as an absolute limit below what it has
     mapped already would leave it. */
  InSpace("scan with UINT_MAX threads", 6 << 20, 1, ScanWithManyThreads, RUVO_OK);

  CHECK(ruvo_compress(plain, (size_t)ZerosSize, packed, (size_t)ruvo_compress_bound(ZerosSize),
                      &ZerosBlockSize) == RUVO_OK);
  free(plain);
  /* The block alone (1.4 MB), so that the child's space is free for the decode. */
  Zeros = malloc(ZerosBlockSize);
  if (Zeros != NULL) memcpy(Zeros, packed, ZerosBlockSize);
  free(packed);
  CHECK(Zeros != NULL);
  if (Zeros != NULL)
    InSmallSpace("the size of 128 MiB of zeros", 100000 * 1024, SizeOfZeros, RUVO_OK);
  free(Ones);
  free(Zeros);
}

int main(void) {
  CHECK(strlen(ruvo_version()) >= 5);
  /* The bound never wraps to a small number: past 64 bits it is the largest one. */
  CHECK(ruvo_compress_bound(0) == 4);
  CHECK(ruvo_compress_bound(UINT64_MAX) == UINT64_MAX);
  CHECK(ruvo_compress_bound(UINT64_MAX / 9 * 8) == UINT64_MAX - 2); /* the last that fits */
  CHECK(ruvo_compress_bound(UINT64_MAX / 9 * 8 + 1) == UINT64_MAX);
  RoundTrips();
  ShortBuffers();
  Errors();
  ScanAndVerify();
  Limits();
  if (Failures != 0) {
    fprintf(stderr, "%d checks failed\n", Failures);
    return 1;
  }
  printf("all checks passed\n");
  return 0;
}
