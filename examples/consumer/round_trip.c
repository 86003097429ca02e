/* Compresses a text, puts the block into an image between fill bytes, decodes it from
 * its start address and scans the image, through the C face of an installed ruvo. */
#include <ruvo/ruvo.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void print_block(const ruvo_block* b) {
  printf("found at $%08llX: packed %llu plain %llu crc32 %08x %s\n", (unsigned long long)b->start,
         (unsigned long long)b->packed, (unsigned long long)b->plain, (unsigned)b->crc32,
         b->identical ? "identical" : b->reason);
}

int main(void) {
  char text[4096] = "";
  unsigned char image[4096];
  unsigned char back[4096];
  size_t n = 0, packed = 0, count = 0, i;
  ruvo_decode_info info;
  ruvo_block blocks[8];
  ruvo_status s;
  for (i = 0; i < 40; ++i)
    n +=
        (size_t)sprintf(text + n, "line %u: a packed block ends with an end marker\n", (unsigned)i);

  /* The block goes straight into the image, after 100 fill bytes. */
  memset(image, 0xFF, sizeof image);
  s = ruvo_compress(text, n, image + 100, sizeof image - 200, &packed);
  if (s != RUVO_OK) {
    fprintf(stderr, "%s\n", ruvo_strerror(s));
    return 1;
  }
  printf("plain %zu packed %zu\n", n, packed);

  s = ruvo_decode(image, 100 + packed + 100, 100, back, sizeof back, &info);
  if (s != RUVO_OK) {
    fprintf(stderr, "%s\n", ruvo_strerror(s));
    return 1;
  }
  printf("start $%08llX end $%08llX packed %llu plain %llu, same bytes: %s\n",
         (unsigned long long)info.start, (unsigned long long)info.end,
         (unsigned long long)info.packed, (unsigned long long)info.plain,
         info.plain == n && memcmp(back, text, n) == 0 ? "yes" : "no");

  s = ruvo_scan(image, 100 + packed + 100, NULL, blocks, 8, &count);
  if (s != RUVO_OK) {
    fprintf(stderr, "%s\n", ruvo_strerror(s));
    return 1;
  }
  for (i = 0; i < count; ++i)
    print_block(&blocks[i]);
  return info.plain == n ? 0 : 1;
}
