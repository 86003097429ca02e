// JSON for scans and manifests, through nlohmann/json. Reading checks every key it
// uses, so a hand-edited manifest fails with a message that names the key.
#include "Manifest.h"

#include "Checksum.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdio>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Shared by scans, block info and manifests, so a key added here shows up in all three outputs.
// The object is an ordered_json, which keeps keys in the order they are set; reordering these
// lines reorders the text.
ordered_json BlockObject(const TBlockInfo& b) {
  ordered_json o;
  o["start"] = b.Start;
  o["end"] = b.End;
  o["packed"] = b.Packed;
  o["plain"] = b.Plain;
  o["identical"] = b.Identical;
  o["crc32"] = b.Crc32;
  // Identical is tested first, so a block with both flags set is written as "exact". With neither
  // flag set there is no mode key, and score and reason are written instead.
  if (b.Identical || b.Smallest) o["mode"] = b.Identical ? "exact" : "optimal";
  if (!b.Identical && !b.Smallest) {
    o["score"] = b.Score;
    o["reason"] = b.Reason;
  }
  if (!b.Overlaps.empty()) o["overlaps"] = b.Overlaps;
  return o;
}

// JSON text is UTF-8, and a file name need not be (Linux names are bytes). A name that
// is not UTF-8 is written as "path" with each byte that breaks UTF-8 shown as U+FFFD (for
// people), and "path_hex": the name's bytes in hexadecimal, which reading takes first, so
// the name read back is the file written about. A UTF-8 name is "path" alone, as always.
bool IsUtf8(const std::string& text) {
  // A strict dump throws type_error on a byte that breaks UTF-8, so the library's own check
  // answers the question and the dumped text is thrown away.
  try {
    (void)json(text).dump();
    return true;
  } catch (const json::type_error&) {
    return false;
  }
}

std::string HexOf(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (const char ch : bytes) {
    // Plain char may be signed: without the cast a byte of 0x80 or more could shift to a negative
    // index. Byte 0xE9 gives digits[14] and digits[9], "e9".
    const auto c = static_cast<unsigned char>(ch);
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// The inverse of HexOf, though it takes upper-case digits too. An odd length or a character that
// is no hex digit gives nothing; an empty string gives an empty name, not a failure.
std::optional<std::string> BytesOfHex(const std::string& hex) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = value(hex[i]), low = value(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "e9", high is 14 and low is 9: 14 * 16 + 9 = 233, the byte 0xE9.
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// The whole document as text; bytes of names that break UTF-8 become U+FFFD.
std::string Dump(const ordered_json& doc) {
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

ordered_json ImageObject(const TImageFacts& image) {
  ordered_json o;
  o["path"] = image.Path;
  if (!IsUtf8(image.Path)) o["path_hex"] = HexOf(image.Path);
  o["size"] = image.Size;
  o["crc32"] = image.Crc32;
  return o;
}

// Reads key of object o as an unsigned integer (at most `most`).
bool Unsigned(const json& o, const char* key, std::uint64_t most, std::uint64_t& value,
              std::string& error, const std::string& where) {
  const auto it = o.find(key);
  // The order matters: the number is fetched only once its type is known. The parser marks only
  // non-negative integers as unsigned, so -1, 1.0 and "5" all fail here, and value is left
  // untouched.
  if (it == o.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > most) {
    error = where + ": '" + key + "' is missing or not a whole number in range";
    return false;
  }
  value = it->get<std::uint64_t>();
  return true;
}

// A file name inside the folder: relative, no "..", no empty parts.
bool InsideFolder(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return false;
  std::size_t from = 0;
  for (;;) {
    const std::size_t slash = name.find('/', from);
    // Without a further slash the count is npos, which takes the rest of the name. For "a/b.bin"
    // the parts are "a" and then "b.bin".
    const std::string part = name.substr(from, slash == std::string::npos ? slash : slash - from);
    // An empty part comes from a doubled or a trailing slash, as in "a//b" or "a/".
    if (part.empty() || part == "." || part == "..") return false;
    if (slash == std::string::npos) return true;
    from = slash + 1;
  }
}

} // namespace

std::string ScanJson(const TImageFacts& image, const std::vector<TBlockInfo>& blocks) {
  ordered_json doc;
  doc["image"] = ImageObject(image);
  // Set explicitly so that a scan that found nothing still prints an empty list.
  doc["blocks"] = ordered_json::array();
  for (const TBlockInfo& b : blocks)
    doc["blocks"].push_back(BlockObject(b));
  return Dump(doc);
}

std::string BlockInfoJson(const TBlockInfo& block, const TFillRun& fill, std::uint64_t pointer,
                          const std::vector<TPointerPlace>& places) {
  ordered_json doc = BlockObject(block);
  doc["fill"] = {{"byte", fill.Byte}, {"length", fill.Length}};
  doc["pointer"] = pointer;
  doc["pointers"] = ordered_json::array();
  for (const TPointerPlace& p : places)
    doc["pointers"].push_back({{"offset", p.Offset}, {"format", PointerFormatName(p.Format)}});
  return Dump(doc);
}

std::string ManifestJson(const TManifest& manifest) {
  ordered_json doc;
  doc["image"] = ImageObject(manifest.Image);
  if (manifest.PathFromFolder) doc["image"]["relative_to"] = "folder";
  doc["blocks"] = ordered_json::array();
  for (const TManifestBlock& m : manifest.Blocks) {
    ordered_json o = BlockObject(m.Block);
    o["file"] = m.File;
    // An absent room stays absent in the text, so reading it back still lets RoomOf fall back to
    // the packed length.
    if (m.Room) o["room"] = *m.Room;
    doc["blocks"].push_back(o);
  }
  return Dump(doc);
}

// Stops at the first problem and drops whatever was read so far. error is written only on failure
// and not cleared on success, so callers should judge by the returned optional.
std::optional<TManifest> ReadManifest(const std::string& text, std::string& error) {
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next test
  // catches together with valid JSON that is not an object.
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    error = "not a manifest: no JSON object";
    return std::nullopt;
  }
  TManifest m;
  const auto image = doc.find("image");
  // contains must come before the lookup: operator[] on a const object has no defined result for a
  // missing key.
  if (image == doc.end() || !image->is_object() || !image->contains("path") ||
      !(*image)["path"].is_string()) {
    error = "not a manifest: 'image' with its 'path' is missing";
    return std::nullopt;
  }
  m.Image.Path = (*image)["path"].get<std::string>();
  // When present, path_hex replaces the path read above, which may hold U+FFFD in place of the
  // real bytes. A malformed one fails the read instead of falling back to that path, which could
  // name a different file.
  if (image->contains("path_hex")) {
    const json& hex = (*image)["path_hex"];
    const auto bytes = hex.is_string() ? BytesOfHex(hex.get<std::string>()) : std::nullopt;
    if (!bytes) {
      error = "image: 'path_hex' is not the name's bytes in hexadecimal";
      return std::nullopt;
    }
    m.Image.Path = *bytes;
  }
  // Unsigned fills a 64-bit value, so the checksum is read into a wide variable first; the
  // UINT32_MAX limit makes the narrowing cast below lossless.
  std::uint64_t crc = 0;
  if (!Unsigned(*image, "size", UINT64_MAX, m.Image.Size, error, "image") ||
      !Unsigned(*image, "crc32", UINT32_MAX, crc, error, "image"))
    return std::nullopt;
  m.Image.Crc32 = static_cast<std::uint32_t>(crc);
  // "folder" is the only value accepted. Without the key PathFromFolder stays false and the path
  // is taken as it was given.
  if (image->contains("relative_to")) {
    const json& base = (*image)["relative_to"];
    if (!base.is_string() || base.get<std::string>() != "folder") {
      error = "image: 'relative_to' is not \"folder\"";
      return std::nullopt;
    }
    m.PathFromFolder = true;
  }

  const auto blocks = doc.find("blocks");
  if (blocks == doc.end() || !blocks->is_array()) {
    error = "not a manifest: 'blocks' is missing";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < blocks->size(); ++i) {
    const json& o = (*blocks)[i];
    // Messages count blocks from 1, while UpdateManifest takes an index from 0.
    const std::string where = "block " + std::to_string(i + 1);
    if (!o.is_object()) {
      error = where + ": not an object";
      return std::nullopt;
    }
    TManifestBlock b;
    std::uint64_t blockCrc = 0;
    if (!Unsigned(o, "start", UINT64_MAX, b.Block.Start, error, where) ||
        !Unsigned(o, "end", UINT64_MAX, b.Block.End, error, where) ||
        !Unsigned(o, "packed", UINT64_MAX, b.Block.Packed, error, where) ||
        !Unsigned(o, "plain", UINT64_MAX, b.Block.Plain, error, where) ||
        !Unsigned(o, "crc32", UINT32_MAX, blockCrc, error, where))
      return std::nullopt;
    b.Block.Crc32 = static_cast<std::uint32_t>(blockCrc);
    // identical, score, mode and reason are optional: a missing one, or one of the wrong kind, is
    // skipped and the field keeps its default, where the keys above fail the read.
    if (o.contains("identical") && o["identical"].is_boolean())
      b.Block.Identical = o["identical"].get<bool>();
    if (o.contains("score") && o["score"].is_number_integer())
      b.Block.Score = o["score"].get<int>();
    // Needs Identical to be read already: "optimal" sets Smallest only on a block that is not
    // identical, which keeps the two flags exclusive after reading.
    if (o.contains("mode") && o["mode"].is_string())
      b.Block.Smallest = !b.Block.Identical && o["mode"].get<std::string>() == "optimal";
    if (o.contains("reason") && o["reason"].is_string())
      b.Block.Reason = o["reason"].get<std::string>();
    // A missing list means no overlaps, and an empty one passes too. Each element's kind is
    // checked before the loop below fetches it as a number.
    if (o.contains("overlaps")) {
      const json& overlaps = o["overlaps"];
      const bool starts =
          overlaps.is_array() && std::all_of(overlaps.begin(), overlaps.end(),
                                             [](const json& v) { return v.is_number_unsigned(); });
      if (!starts) {
        error = where + ": 'overlaps' is not a list of start addresses";
        return std::nullopt;
      }
      for (const json& v : overlaps)
        b.Block.Overlaps.push_back(v.get<std::uint64_t>());
    }
    // InsideFolder runs last because fetching the text of a value that is not a string would
    // throw.
    if (!o.contains("file") || !o["file"].is_string() ||
        !InsideFolder(o["file"].get<std::string>())) {
      error = where + ": 'file' is missing or leaves the folder";
      return std::nullopt;
    }
    b.File = o["file"].get<std::string>();
    if (o.contains("room")) {
      std::uint64_t room = 0;
      if (!Unsigned(o, "room", UINT64_MAX, room, error, where)) return std::nullopt;
      b.Room = room;
    }
    m.Blocks.push_back(std::move(b));
  }
  return m;
}

void UpdateManifest(TManifest& manifest, std::span<const std::uint8_t> image, std::size_t index,
                    const TBlockInfo& written, std::optional<std::uint64_t> room) {
  // Both facts come from the rewritten image, so image must be the complete new one. BuildImage
  // compares this size and crc32 with the image it is given.
  manifest.Image.Size = image.size();
  manifest.Image.Crc32 = Crc32(image);
  TManifestBlock& entry = manifest.Blocks.at(index);
  // Must run before entry.Block is replaced, since RoomOf may read the old packed length. An entry
  // without a room, packed in 6,435 bytes and now holding a block of 6,000, gets room 6,435; after
  // the assignment it would get 6,000 and lose 435 bytes for later inserts.
  entry.Room = room ? *room : RoomOf(entry);
  entry.Block = written;
}

std::string BlockFileName(std::uint64_t start) {
  // The longest name is 16 digits, ".bin" and the terminator, 21 bytes, so nothing is cut off.
  // Start 0x1234 gives "00001234.bin" and 0x123456789 gives "123456789.bin".
  char name[40];
  std::snprintf(name, sizeof name, "%08" PRIX64 ".bin", start);
  return name;
}
