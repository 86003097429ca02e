// The commands of `ruvo` that work on blocks inside an image: scan, extract, verify, info
// and free. Each reads the image whole and never changes it; the work itself is in
// blocks/, and these functions only read files, parse addresses, print and write.
//
// The scan finds the blocks of the exact encoder by themselves; a block an insert or a
// build wrote in optimal mode has no such signature, so scan and extract also take a
// manifest and re-prove each of its blocks where it stands: a block there that is the
// exact or the smallest block of its plain bytes counts as found.
#include "Commands.h"

#include "Checksum.h"
#include "Files.h"
#include "Folder.h"
#include "Free.h"
#include "Manifest.h"
#include "Outputs.h"
#include "Pointers.h"
#include "Report.h"
#include "Scan.h"

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <ostream>

namespace {

// The image and what a command knows of it.
struct TImage {
  TByteArray Bytes;
  TImageFacts Facts;
};

bool ReadImage(const TArgs& args, TImage& image, std::ostream& err, int& code) {
  if (!ReadInput(args.In, image.Bytes, MaxImageSize, err, code)) return false;
  image.Facts.Path = args.In;
  image.Facts.Size = image.Bytes.size();
  image.Facts.Crc32 = Crc32(image.Bytes);
  return true;
}

// An address option read against the image: a usage error when it is no number, a
// data error when it lies beyond the end (`end` itself allowed when atEndToo).
std::optional<std::uint64_t> AddressIn(const TArgs& args, const TImage& image,
                                       const std::string& text, const char* what, bool atEndToo,
                                       std::ostream& err, int& code) {
  const auto value = ParseAddress(text);
  if (!value) {
    code =
        Fail(err, InName(args.In), std::string(what) + " '" + text + "' is no number", ExitUsage);
    return std::nullopt;
  }
  const std::uint64_t size = image.Bytes.size();
  if (*value > size || (*value == size && !atEndToo)) {
    code = Fail(err, InName(args.In),
                std::string(what) + " " + Hex8(*value) + " lies beyond the end of the file (" +
                    std::to_string(size) + " bytes)",
                ExitData);
    return std::nullopt;
  }
  return value;
}

std::string BlockLine(const TBlockInfo& b) {
  std::string line = "start " + Hex8(b.Start) + " end " + Hex8(b.End) + " packed " +
                     std::to_string(b.Packed) + " plain " + std::to_string(b.Plain);
  if (!b.Identical && b.Smallest) return line + " smallest";
  if (!b.Identical) return line + " score " + std::to_string(b.Score) + " (" + b.Reason + ")";
  line += " identical";
  for (std::size_t i = 0; i < b.Overlaps.size(); ++i)
    line += (i == 0 ? " overlapping " : ", ") + Hex8(b.Overlaps[i]);
  return line;
}

// Shows how far a scan has come, on a terminal only, a few times a second.
class TProgress {
public:
  explicit TProgress(bool show) : Show(show) {}
  ~TProgress() { Clear(); }
  void operator()(std::uint64_t done, std::uint64_t total) {
    if (!Show || total == 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (Shown && done < total && now - Last < std::chrono::milliseconds(200)) return;
    Last = now;
    std::fprintf(stderr, "\rscan: %3u%% of %" PRIu64 " start addresses",
                 static_cast<unsigned>(done * 100 / total), total);
    std::fflush(stderr);
    Shown = true;
  }
  void Clear() {
    if (Shown) std::fprintf(stderr, "\r%60s\r", "");
    Shown = false;
  }

private:
  bool Show;
  bool Shown = false;
  std::chrono::steady_clock::time_point Last;
};

// The scan options of scan and extract, read against the image.
bool ScanOptionsFor(const TArgs& args, const TImage& image, TScanOptions& options,
                    std::ostream& err, int& code) {
  options.MinPlain = args.MinPlain;
  options.MaxPlain = args.MaxPlain;
  options.All = args.All;
  // By default one thread for every processor the process may run on.
  options.Threads = args.Jobs != 0 ? args.Jobs : UsableProcessors();
  options.From = 0;
  options.To = image.Bytes.size();
  if (!args.From.empty()) {
    const auto from = AddressIn(args, image, args.From, "--from", false, err, code);
    if (!from) return false;
    options.From = *from;
  }
  if (!args.To.empty()) {
    const auto to = AddressIn(args, image, args.To, "--to", true, err, code);
    if (!to) return false;
    options.To = *to;
  }
  if (options.From > options.To) {
    code = Fail(err, InName(args.In),
                "--from " + Hex8(options.From) + " lies past --to " + Hex8(options.To), ExitUsage);
    return false;
  }
  return true;
}

// The scan's blocks and, with --manifest, the manifest's blocks that are still ours where
// they stand, in order of start address; blocks that share bytes stay listed, each with
// the overlaps the scan found. Rooms: the manifest's, for the blocks it lists.
bool Scan(const TArgs& args, const TImage& image, TScanOptions options,
          std::vector<TBlockInfo>& blocks, std::vector<std::optional<std::uint64_t>>* rooms,
          std::ostream& err, int& code) {
  TFolder folder;
  if (!args.Manifest.empty() && !ReadFolder(args.Manifest, folder, err, code, true)) return false;
  TProgress progress(!args.Quiet && StderrIsTerminal());
  options.Progress = [&](std::uint64_t done, std::uint64_t total) { progress(done, total); };
  std::vector<TBlockInfo> found = ScanImage(image.Bytes, options);
  progress.Clear();
  std::vector<std::optional<std::uint64_t>> foundRooms(found.size());
  for (const TManifestBlock& entry : folder.Manifest.Blocks) {
    const std::uint64_t start = entry.Block.Start;
    if (start < options.From || start >= options.To) continue;
    TBlockAt at = ReadBlockAt(image.Bytes, start, options.MaxPlain);
    if (at.Error != TDecodeError::None || !(at.Info.Identical || at.Info.Smallest) ||
        at.Info.Plain < options.MinPlain)
      continue;
    const auto same = std::find_if(found.begin(), found.end(),
                                   [&](const TBlockInfo& b) { return b.Start == start; });
    if (same != found.end()) {
      std::vector<std::uint64_t> overlaps = std::move(same->Overlaps);
      *same = at.Info; // as the manifest has it, found again by the scan
      same->Overlaps = std::move(overlaps);
      foundRooms[static_cast<std::size_t>(same - found.begin())] = entry.Room;
      continue;
    }
    found.push_back(at.Info);
    foundRooms.push_back(entry.Room);
  }
  std::vector<std::size_t> order(found.size());
  for (std::size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return found[a].Start < found[b].Start; });
  for (std::size_t i : order) {
    blocks.push_back(found[i]);
    if (rooms != nullptr) rooms->push_back(foundRooms[i]);
  }
  return true;
}

} // namespace

int RunScan(const TArgs& args, std::ostream& out, std::ostream& err) {
  int code = 0;
  TImage image;
  if (!ReadImage(args, image, err, code)) return code;
  TScanOptions options;
  if (!ScanOptionsFor(args, image, options, err, code)) return code;
  std::vector<TBlockInfo> blocks;
  if (!Scan(args, image, options, blocks, nullptr, err, code)) return code;
  if (args.Json) {
    out << ScanJson(image.Facts, blocks);
  } else {
    for (const TBlockInfo& b : blocks)
      out << BlockLine(b) << "\n";
  }
  out.flush();
  if (!out) return Fail(err, OutName("-"), "cannot write the list", ExitData);
  return 0;
}

int RunExtract(const TArgs& args, std::ostream& err) {
  int code = 0;
  TImage image;
  if (!ReadImage(args, image, err, code)) return code;

  // The blocks: at the addresses given (an address given twice is one block), or a
  // scan's.
  std::vector<TBlockInfo> blocks;
  std::vector<std::optional<std::uint64_t>> rooms;
  if (!args.Starts.empty()) {
    for (const std::string& text : args.Starts) {
      const auto start = AddressIn(args, image, text, "start address", false, err, code);
      if (!start) return code;
      if (std::any_of(blocks.begin(), blocks.end(),
                      [&](const TBlockInfo& b) { return b.Start == *start; }))
        continue;
      const TBlockAt at = ReadBlockAt(image.Bytes, *start, args.MaxPlain);
      if (at.Error != TDecodeError::None)
        return Fail(err, InName(args.In),
                    "no well-formed packed block at " + Hex8(*start) + ": " +
                        DecodeErrorText(at.Error),
                    ExitData);
      blocks.push_back(at.Info);
    }
  } else {
    TScanOptions options;
    if (!ScanOptionsFor(args, image, options, err, code)) return code;
    if (!Scan(args, image, options, blocks, &rooms, err, code)) return code;
  }

  // Each block's room is the packed length it is extracted with (or the room the given
  // manifest had for it), and stays its room through every edit.
  TManifest manifest;
  manifest.Image = image.Facts;
  manifest.Image.Path = PathFromFolder(args.Dir, args.In);
  manifest.PathFromFolder = true;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const TBlockInfo& b = blocks[i];
    const auto room = i < rooms.size() && rooms[i] ? rooms[i] : b.Packed;
    manifest.Blocks.push_back({b, BlockFileName(b.Start), room});
  }
  std::string file, why;
  if (!WriteExtraction(args.Dir, args.In, manifest, image.Bytes, args.MaxPlain, args.Force, file,
                       why))
    return Fail(err, file, why, ExitData);
  if (!args.Quiet)
    err << blocks.size() << (blocks.size() == 1 ? " block" : " blocks") << " written to "
        << Printable(args.Dir) << "\n";
  return 0;
}

int RunVerify(const TArgs& args, std::ostream& out, std::ostream& err) {
  int code = 0;
  TImage image;
  if (!ReadImage(args, image, err, code)) return code;
  const auto start = AddressIn(args, image, args.Start, "start address", false, err, code);
  if (!start) return code;
  TByteArray plain;
  if (!args.Plain.empty() && !ReadInput(args.Plain, plain, MaxPlainFile, err, code)) return code;

  std::optional<std::span<const std::uint8_t>> given;
  if (!args.Plain.empty()) given = std::span<const std::uint8_t>(plain);
  const TVerifyOutcome v = VerifyBlock(image.Bytes, *start, given, args.MaxPlain);
  if (v.Error != TDecodeError::None)
    return Fail(err, InName(args.In),
                "no well-formed packed block at " + Hex8(*start) + ": " + DecodeErrorText(v.Error),
                ExitData);
  const TVerifyResult& r = v.Result;
  if (r.Identical) {
    out << "identical\n";
    return 0;
  }
  if (r.Smallest) {
    // The block an insert or a build writes when the exact one does not fit.
    out << "decodes to " << (args.Plain.empty() ? "its plain bytes" : Printable(args.Plain))
        << " (smallest block)\n";
    return 0;
  }
  out << "differs: the block at " << Hex8(*start) << " has " << r.BlockSize
      << " bytes, compressed again " << r.NewSize << "; first difference at +" << r.FirstDiff
      << (r.SamePlain ? "; both decode to the same plain bytes" : "; the plain bytes differ")
      << "\n";
  return ExitDiffers;
}

int RunInfo(const TArgs& args, std::ostream& out, std::ostream& err) {
  int code = 0;
  TImage image;
  if (!ReadImage(args, image, err, code)) return code;
  const auto start = AddressIn(args, image, args.Start, "start address", false, err, code);
  if (!start) return code;
  const auto base = ParseAddress(args.Base);
  if (!base)
    return Fail(err, InName(args.In), "--base '" + args.Base + "' is no number", ExitUsage);
  if (*base > UINT64_MAX - *start)
    return Fail(err, InName(args.In),
                "--base " + Hex8(*base) + " takes the address " + Hex8(*start) +
                    " past the largest 64-bit number",
                ExitUsage);
  const TBlockAt at = ReadBlockAt(image.Bytes, *start, args.MaxPlain);
  if (at.Error != TDecodeError::None)
    return Fail(err, InName(args.In),
                "no well-formed packed block at " + Hex8(*start) + ": " + DecodeErrorText(at.Error),
                ExitData);
  const TBlockInfo& b = at.Info;
  const TFillRun fill = FillRunAt(image.Bytes, b.Start + b.Packed);
  const std::uint64_t pointer = *start + *base;
  const std::vector<TPointerPlace> places = WidestPointers(FindPointers(image.Bytes, pointer));

  if (args.Json) {
    out << BlockInfoJson(b, fill, pointer, places);
  } else {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08" PRIX32, b.Crc32);
    out << BlockLine(b) << " crc32 " << crc << "\n";
    char byte[8];
    std::snprintf(byte, sizeof byte, "$%02X", fill.Byte);
    if (fill.Length == 0)
      out << "after: the end of the file\n";
    else
      out << "after: " << fill.Length << (fill.Length == 1 ? " byte of " : " bytes of ") << byte
          << "\n";
    out << "pointers to " << Hex8(pointer) << ":";
    if (places.empty()) out << " none";
    for (std::size_t i = 0; i < places.size(); ++i)
      out << (i == 0 ? " " : ", ") << Hex8(places[i].Offset) << " "
          << PointerFormatName(places[i].Format);
    out << "\n";
  }
  out.flush();
  return 0;
}

int RunFree(const TArgs& args, std::ostream& out, std::ostream& err) {
  int code = 0;
  TImage image;
  if (!ReadImage(args, image, err, code)) return code;
  const std::vector<TFreeRun> runs = FindFreeRuns(image.Bytes, args.Byte, args.MinRun);
  if (args.Json) {
    out << FreeRunsJson(runs);
  } else {
    for (const TFreeRun& run : runs) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "$%02X", run.Byte);
      out << "start " << Hex8(run.Start) << " end " << Hex8(run.Start + run.Length - 1)
          << " length " << run.Length << " byte " << byte << "\n";
    }
  }
  out.flush();
  if (!out) return Fail(err, OutName("-"), "cannot write the list", ExitData);
  return 0;
}
