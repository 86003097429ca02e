// The C face (ruvo/ruvo.h) over the C++ face: every body runs inside Guard, which turns
// any exception into a status (std::bad_alloc into RUVO_ERROR_NO_MEMORY), so none
// crosses into C. Short buffers are answered with the size needed and left untouched.
#include "ruvo/ruvo.h"
#include "ruvo/ruvo.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// NoFit comes only from Insert, which has no C call, so it shares the internal error with values
// unknown here.
ruvo_status FromError(ruvo::TError error) {
  switch (error) {
  case ruvo::TError::None:
    return RUVO_OK;
  case ruvo::TError::PastSource:
    return RUVO_ERROR_PAST_SOURCE;
  case ruvo::TError::NoRoom:
    return RUVO_ERROR_NO_ROOM;
  case ruvo::TError::BeforeStart:
    return RUVO_ERROR_BEFORE_START;
  case ruvo::TError::TooLarge:
    return RUVO_ERROR_TOO_LARGE;
  case ruvo::TError::OutOfRange:
    return RUVO_ERROR_OUT_OF_RANGE;
  case ruvo::TError::NoFit:
  case ruvo::TError::Internal:
    break;
  }
  return RUVO_ERROR_INTERNAL;
}

// Being noexcept, it would end the program if an exception got past the handlers, so catch (...)
// must stay. All returns in a body must have the type ruvo_status, because the lambda's return
// type is deduced from them.
template <class TBody> ruvo_status Guard(TBody body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return RUVO_ERROR_NO_MEMORY;
  } catch (...) {
    return RUVO_ERROR_INTERNAL;
  }
}

// A caller's input: a NULL pointer is allowed with size 0 only.
bool ViewOf(const void* data, std::size_t size, ruvo::TByteView& view) {
  // Only a NULL pointer with a size is refused; NULL with size 0 becomes an empty view, which the
  // calls then treat as input without bytes.
  if (data == nullptr && size != 0) return false;
  view = data == nullptr ? ruvo::TByteView()
                         : ruvo::TByteView(static_cast<const std::uint8_t*>(data), size);
  return true;
}

// Compresses into an array of its own and copies to dst only once the whole length is known, so a
// short buffer is left untouched.
ruvo_status CompressC(bool optimal, const void* plain, std::size_t plainSize, void* dst,
                      std::size_t dstCapacity, std::size_t* packedSize) {
  return Guard([&] {
    ruvo::TByteView view;
    // The pointers are checked before *packedSize is written. From there on an error leaves the
    // size at 0, except a short buffer, which reports the real length.
    if (!ViewOf(plain, plainSize, view) || (dst == nullptr && dstCapacity != 0) ||
        packedSize == nullptr)
      return RUVO_ERROR_BAD_ARGUMENT;
    *packedSize = 0;
    ruvo::TBytes packed;
    const ruvo::TError error =
        optimal ? ruvo::CompressOptimal(view, packed) : ruvo::Compress(view, packed);
    if (error != ruvo::TError::None) return FromError(error);
    *packedSize = packed.size();
    // The size is already stored, so the caller can allocate that many bytes and call again; the
    // second call compresses from the beginning.
    if (packed.size() > dstCapacity) return RUVO_ERROR_DST_TOO_SMALL;
    // The test keeps memcpy from being called with a NULL dst, which is undefined even for length
    // 0.
    if (!packed.empty()) std::memcpy(dst, packed.data(), packed.size());
    return RUVO_OK;
  });
}

void FillDecodeInfo(const ruvo::TDecodeInfo& from, ruvo_decode_info* info) {
  // ruvo_decode allows a NULL info and relies on this test; ruvo_decode_size has refused NULL
  // before it gets here.
  if (info == nullptr) return;
  info->start = from.Start;
  info->end = from.End;
  info->packed = from.Packed;
  info->plain = from.Plain;
}

ruvo::TScanOptions ScanOptionsOf(const ruvo_scan_options* options) {
  ruvo::TScanOptions inner;
  // NULL gives the defaults of the C++ struct, the same ones ruvo_scan_options_init hands out.
  if (options == nullptr) return inner;
  inner.From = options->from;
  inner.To = options->to;
  inner.MinPlain = options->min_plain;
  inner.MaxPlain = options->max_plain;
  inner.All = options->all != 0;
  inner.Threads = options->threads;
  return inner;
}

ruvo_block BlockOf(const ruvo::TBlock& from) {
  // The braces zero the struct, so the bytes of reason behind the copied text are zero as well.
  ruvo_block block{};
  block.start = from.Start;
  block.end = from.End;
  block.packed = from.Packed;
  block.plain = from.Plain;
  block.crc32 = from.Crc32;
  block.identical = from.Identical ? 1 : 0;
  block.score = from.Score;
  // Leaves one byte for the terminator: a reason of 120 characters is cut to its first 95, and a
  // shorter one is copied whole.
  const std::size_t n = std::min(from.Reason.size(), sizeof block.reason - 1);
  std::memcpy(block.reason, from.Reason.data(), n);
  block.reason[n] = '\0';
  return block;
}

} // namespace

extern "C" {

// Takes an int rather than the enum, so a caller may pass any number; one that is not listed
// reaches the last line.
const char* ruvo_strerror(int status) {
  switch (status) {
  case RUVO_OK:
    return "";
  case RUVO_ERROR_PAST_SOURCE:
    return ruvo::ErrorText(ruvo::TError::PastSource);
  case RUVO_ERROR_NO_ROOM:
    return ruvo::ErrorText(ruvo::TError::NoRoom);
  case RUVO_ERROR_BEFORE_START:
    return ruvo::ErrorText(ruvo::TError::BeforeStart);
  case RUVO_ERROR_TOO_LARGE:
    return ruvo::ErrorText(ruvo::TError::TooLarge);
  case RUVO_ERROR_OUT_OF_RANGE:
    // Has its own text because the C++ message for OutOfRange also covers rooms, which the C calls
    // do not have.
    return "the start address lies beyond the end of the data";
  case RUVO_ERROR_INTERNAL:
    return ruvo::ErrorText(ruvo::TError::Internal);
  case RUVO_ERROR_DST_TOO_SMALL:
    return "the buffer is too small for the result";
  case RUVO_ERROR_NO_MEMORY:
    return "out of memory";
  case RUVO_ERROR_BAD_ARGUMENT:
    return "a required pointer is missing";
  }
  return "unknown status";
}

const char* ruvo_version(void) {
  return ruvo::Version();
}

uint64_t ruvo_compress_bound(uint64_t plain_size) {
  return ruvo::MaxPackedSize(plain_size);
}

ruvo_status ruvo_compress(const void* plain, size_t plain_size, void* dst, size_t dst_capacity,
                          size_t* packed_size) {
  return CompressC(false, plain, plain_size, dst, dst_capacity, packed_size);
}

ruvo_status ruvo_compress_optimal(const void* plain, size_t plain_size, void* dst,
                                  size_t dst_capacity, size_t* packed_size) {
  return CompressC(true, plain, plain_size, dst, dst_capacity, packed_size);
}

// Decodes the block completely into memory of its own before dst is touched. That keeps dst
// unchanged on any error, at the price of holding the plain bytes twice for a moment.
ruvo_status ruvo_decode(const void* data, size_t data_size, uint64_t start, void* dst,
                        size_t dst_capacity, ruvo_decode_info* info) {
  return Guard([&] {
    ruvo::TByteView view;
    if (!ViewOf(data, data_size, view) || (dst == nullptr && dst_capacity != 0))
      return RUVO_ERROR_BAD_ARGUMENT;
    // Gives info defined values before the decode, so after an error of the data it holds start
    // and zeros instead of old contents.
    if (info != nullptr) *info = ruvo_decode_info{start, 0, 0, 0};
    ruvo::TBytes plain;
    // No limit is passed, so the default of 0xFFFFFFFF plain bytes applies and a block that gives
    // more ends as RUVO_ERROR_NO_ROOM. dst_capacity plays no part in the decode.
    const ruvo::TDecodeInfo decoded = ruvo::Decompress(view, start, plain);
    if (decoded.Error != ruvo::TError::None) return FromError(decoded.Error);
    // Filled before the capacity test, because a caller with a short buffer reads the size needed
    // from info->plain.
    FillDecodeInfo(decoded, info);
    if (plain.size() > dst_capacity) return RUVO_ERROR_DST_TOO_SMALL;
    if (!plain.empty()) std::memcpy(dst, plain.data(), plain.size());
    return RUVO_OK;
  });
}

ruvo_status ruvo_decode_size(const void* data, size_t data_size, uint64_t start,
                             ruvo_decode_info* info) {
  return Guard([&] {
    ruvo::TByteView view;
    if (!ViewOf(data, data_size, view) || info == nullptr) return RUVO_ERROR_BAD_ARGUMENT;
    *info = ruvo_decode_info{start, 0, 0, 0};
    // Uses the same default limit as ruvo_decode, so both calls accept the same blocks and give
    // the same sizes.
    const ruvo::TDecodeInfo decoded = ruvo::DecodeSize(view, start);
    if (decoded.Error != ruvo::TError::None) return FromError(decoded.Error);
    FillDecodeInfo(decoded, info);
    return RUVO_OK;
  });
}

ruvo_status ruvo_scan_options_init(ruvo_scan_options* options) {
  if (options == nullptr) return RUVO_ERROR_BAD_ARGUMENT;
  // The values come from the C++ struct's own initializers, so a default changed there changes for
  // C callers too. Nothing here allocates or throws, hence no Guard.
  const ruvo::TScanOptions defaults;
  options->from = defaults.From;
  options->to = defaults.To;
  options->min_plain = defaults.MinPlain;
  options->max_plain = defaults.MaxPlain;
  options->all = defaults.All ? 1 : 0;
  options->threads = defaults.Threads;
  return RUVO_OK;
}

ruvo_status ruvo_scan(const void* image, size_t image_size, const ruvo_scan_options* options,
                      ruvo_block* blocks, size_t capacity, size_t* count) {
  return Guard([&] {
    ruvo::TByteView view;
    if (!ViewOf(image, image_size, view) || (blocks == nullptr && capacity != 0) ||
        count == nullptr)
      return RUVO_ERROR_BAD_ARGUMENT;
    *count = 0;
    // The full scan runs whatever the capacity is, so counting first and then fetching costs two
    // scans.
    const std::vector<ruvo::TBlock> found = ruvo::Scan(view, ScanOptionsOf(options));
    *count = found.size();
    // With 5 blocks found and room for 3, the first 3 are copied, *count is 5 and the status is
    // RUVO_ERROR_DST_TOO_SMALL.
    const std::size_t n = std::min(found.size(), capacity);
    for (std::size_t i = 0; i < n; ++i)
      blocks[i] = BlockOf(found[i]);
    return found.size() > capacity ? RUVO_ERROR_DST_TOO_SMALL : RUVO_OK;
  });
}

ruvo_status ruvo_scan_each(const void* image, size_t image_size, const ruvo_scan_options* options,
                           ruvo_block_callback callback, void* context) {
  return Guard([&] {
    ruvo::TByteView view;
    if (!ViewOf(image, image_size, view) || callback == nullptr) return RUVO_ERROR_BAD_ARGUMENT;
    // The scan is complete before the first callback, so stopping early saves calls but no
    // scanning time.
    const std::vector<ruvo::TBlock> found = ruvo::Scan(view, ScanOptionsOf(options));
    for (const ruvo::TBlock& b : found) {
      // A copy that lives for one turn of the loop: the callback must not keep the pointer, only
      // copy what it needs.
      const ruvo_block block = BlockOf(b);
      // Stopping is no error: the call still returns RUVO_OK.
      if (callback(&block, context) != 0) break;
    }
    return RUVO_OK;
  });
}

ruvo_status ruvo_verify(const void* image, size_t image_size, uint64_t start, const void* plain,
                        size_t plain_size, ruvo_verify_result* result) {
  return Guard([&] {
    ruvo::TByteView view;
    if (!ViewOf(image, image_size, view) || result == nullptr) return RUVO_ERROR_BAD_ARGUMENT;
    *result = ruvo_verify_result{};
    std::optional<ruvo::TByteView> given;
    // The pointer alone decides. NULL means the block's own plain bytes, and plain_size is then
    // not looked at; a pointer with size 0 is compared as empty plain data.
    if (plain != nullptr)
      given = ruvo::TByteView(static_cast<const std::uint8_t*>(plain), plain_size);
    const ruvo::TVerifyResult r = ruvo::Verify(view, start, given);
    // After an error the result stays zeroed, so identical is 0 there too; only the status tells a
    // failed decode from a block that differs. Plain data above the compressor's limit gives
    // RUVO_ERROR_TOO_LARGE.
    if (r.Error != ruvo::TError::None) return FromError(r.Error);
    result->identical = r.Identical ? 1 : 0;
    result->block_size = r.BlockSize;
    result->new_size = r.NewSize;
    result->first_diff = r.FirstDiff;
    result->same_plain = r.SamePlain ? 1 : 0;
    return RUVO_OK;
  });
}

} // extern "C"
