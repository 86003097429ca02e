// The commands of `ruvo` that put blocks back into an image: insert and build. The work
// (fit, move, pointers, the new image, the patch bytes) is in blocks/; these functions read
// the files, print, and write in an order that keeps the old image safe:
//   1. everything is computed in memory, the patch included, and every output name is
//      checked against every file the command reads or writes (by identity, so another
//      spelling or a link is caught too), so a refusal of any kind leaves nothing written;
//   2. -o OUT: the new image is written beside OUT and moved into place (never over an
//      existing file without -f, never over the image itself);
//      --in-place: the old image is first written to a backup name that is created
//      exclusively, then the image is replaced atomically;
//   3. the written file is read back: it must equal the new image, and each new block
//      must decode from it to its plain bytes. An output that cannot be read back (a
//      device, a FIFO) gets that check on the bytes before they go out, and is never
//      removed;
//   4. the patch, last;
//   5. the folder: a replaced image's manifest is brought up to date (the image's size and
//      crc32, each new block's place, lengths, crc32 and mode; the rooms stay), so the
//      next edit and build start from the truth. -o OUT leaves the folder alone: its
//      image has not changed.
// A manifest beside insert's PLAIN that lists that file at ADDR, for that very image as
// it stands, is that block's folder: it gives the default room and is kept up to date.
#include "Commands.h"

#include "Backup.h"
#include "Checksum.h"
#include "Files.h"
#include "Folder.h"
#include "Free.h"
#include "Insert.h"
#include "Manifest.h"
#include "Outputs.h"
#include "Patch.h"
#include "Pointers.h"
#include "Report.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>

namespace {

// The first of names that is the same file as path, or nullptr.
const std::string* SameAsAny(const std::string& path, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    if (SameFile(path, name)) return &name;
  return nullptr;
}

std::string IsAnInput(const std::string& input) {
  return "is the same file as " + input + ", which this command reads (give another name)";
}

// Steps 1 (the checks of the outputs) to 4 of the file comment, with the job's summary
// printed once the outputs are known to be free, so a refusal is one line. Returns the
// exit code.
int WriteResult(const TArgs& args, const TWriteJob& job, std::ostream& err) {
  // The patch bytes and every name, before anything is written.
  TByteArray patch;
  TPatchKind kind = TPatchKind::Ips;
  if (!args.Patch.empty()) {
    const TPatchKindResult named = PatchKindFromName(args.Patch);
    if (!named.Ok()) return Fail(err, args.Patch, named.Error, ExitUsage);
    kind = named.Kind;
    // From the image before this write, or from the original that --patch-from names.
    TByteArray original;
    if (!args.PatchFrom.empty()) {
      int code = 0;
      if (!ReadInput(args.PatchFrom, original, MaxImageSize, err, code)) return code;
    }
    TPatchResult made = MakePatch(kind, args.PatchFrom.empty() ? *job.Old : original, *job.New);
    if (!made.Ok()) return Fail(err, args.Patch, made.Error, ExitData);
    patch = std::move(made.Bytes);
    if (SameFile(args.Patch, job.Image))
      return Fail(err, args.Patch, "is the image itself; give the patch another name", ExitData);
    if (!args.Out.empty() && SameFile(args.Patch, args.Out))
      return Fail(err, args.Patch, "is the new image (-o) too; give the patch another name",
                  ExitData);
    if (const std::string* input = SameAsAny(args.Patch, job.Inputs))
      return Fail(err, args.Patch, IsAnInput(*input), ExitData);
    if (!args.Force && OutputExists(args.Patch))
      return Fail(err, args.Patch, "already exists (use -f to overwrite)", ExitData);
  }
  if (!args.InPlace && !args.Out.empty()) {
    if (SameFile(args.Out, job.Image))
      return Fail(err, args.Out, "is the image itself (use --in-place to change it)", ExitData);
    if (const std::string* input = SameAsAny(args.Out, job.Inputs))
      return Fail(err, args.Out, IsAnInput(*input), ExitData);
    if (!args.Force && OutputExists(args.Out))
      return Fail(err, args.Out, "already exists (use -f to overwrite)", ExitData);
  }
  if (args.InPlace)
    if (const std::string* input = SameAsAny(job.Image, job.Inputs))
      return Fail(err, job.Image, IsAnInput(*input), ExitData);
  if (!args.Quiet) job.Summary();
  if (args.DryRun) {
    if (!args.Quiet) err << "dry run: nothing written\n";
    return 0;
  }

  std::string why;
  bool written = false;
  if (!args.InPlace) {
    if (!WriteAndReadBack(job, args.Out, args.Force, written, why)) {
      if (written) RemoveFile(args.Out); // a file that does not read back is no output
      return Fail(err, args.Out, why, ExitData);
    }
  } else if (*job.New == *job.Old) {
    if (!args.Quiet) err << "the image is unchanged: no backup made, nothing replaced\n";
  } else {
    // The real file behind the name is replaced (a link to the image stays a link), and
    // keeps its permission bits: the replacing write follows links and keeps them.
    std::string backup;
    if (!WriteBackup(job, backup, why)) return Fail(err, backup, why, ExitData);
    if (!WriteAndReadBack(job, job.Image, true, written, why))
      return Fail(err, job.Image, why + "; the old image is kept as " + backup, ExitData);
    if (!args.Quiet) err << "backup: " << Printable(backup) << "\n";
    if (job.AfterInPlace && !job.AfterInPlace(why))
      return Fail(err, job.Image,
                  why + " (the image was written; the old one is kept as " + backup + ")",
                  ExitData);
  }

  if (!args.Patch.empty()) {
    if (!WriteWhole(args.Patch, patch.data(), patch.size(), args.Force, why))
      return Fail(err, args.Patch, why + " (the image was written)", ExitData);
    if (!args.Quiet)
      err << "patch: " << Printable(args.Patch) << " (" << PatchKindName(kind) << ", "
          << patch.size() << " bytes)\n";
  }
  return 0;
}

// The most plain bytes a block within room bytes can give: every token takes at least
// one flag bit and gives at most 254 bytes. A larger plain file cannot fit.
std::uint64_t MostPlainInRoom(std::uint64_t room) {
  return room > UINT64_MAX / (8 * 254) ? UINT64_MAX : room * 8 * 254;
}

// True when build may rewrite the manifest's image in place without --image naming it:
// the manifest records it by a relative name (recorded), and the file (path, as it is
// opened) lies inside the folder dir or beside it, as a regular file and not a link.
// So a received folder cannot point --in-place at a file elsewhere.
bool NearFolder(const std::string& recorded, const std::string& path, const std::string& dir) {
  const bool absolute =
      recorded.empty() || recorded[0] == '/' ||
      (WindowsPaths && (recorded[0] == '\\' || recorded.find(':') != std::string::npos));
  if (absolute || EntryAt(path) != TEntry::Regular) return false;
  const std::string folder = FolderPart(path).empty() ? "." : FolderPart(path);
  return SameFile(folder, dir) || SameFile(folder, JoinPath(dir, ".."));
}

// The original a patch is made from is one more file read, which no output may be (but
// it may be the image itself, which gives the patch of this write alone).
void AddPatchFrom(const TArgs& args, TWriteJob& job) {
  if (!args.PatchFrom.empty() && !SameFile(args.PatchFrom, job.Image))
    job.Inputs.push_back(args.PatchFrom);
}

bool ReadInput(const std::string& path, TByteArray& data, std::ostream& err, int& code) {
  return ::ReadInput(path, data, MaxImageSize, err, code);
}

std::optional<std::uint64_t> Address(const std::string& image, const std::string& text,
                                     const char* what, std::ostream& err, int& code) {
  const auto value = ParseAddress(text);
  if (!value)
    code = Fail(err, InName(image), std::string(what) + " '" + text + "' is no number", ExitUsage);
  return value;
}

// The manifest beside PLAIN and its entry for the block at start, when that folder
// describes this image as it stands. A manifest there that cannot be read stops the
// insert (a folder must not go stale unnoticed); one for another image, or without this
// block, is no concern of the insert. False after reporting (code set).
bool FindFolderEntry(const TArgs& args, std::span<const std::uint8_t> image, std::uint64_t start,
                     TFolder& folder, std::optional<std::size_t>& entry, std::ostream& err,
                     int& code) {
  entry.reset();
  if (args.Plain == "-" || args.In == "-") return true;
  const std::string dir = FolderOf(args.Plain);
  if (!OutputExists(JoinPath(dir, "manifest.json"))) return true;
  if (!ReadFolder(dir, folder, err, code)) return false;
  const TManifest& m = folder.Manifest;
  for (std::size_t i = 0; i < m.Blocks.size(); ++i)
    if (m.Blocks[i].Block.Start == start && SameFile(JoinPath(dir, m.Blocks[i].File), args.Plain))
      entry = i;
  if (!entry) return true;
  const bool sameImage = SameFile(FolderImagePath(folder), args.In) &&
                         m.Image.Size == image.size() && m.Image.Crc32 == Crc32(image);
  if (!sameImage) {
    if (!args.Quiet && args.InPlace)
      err << "note: " << folder.ManifestPath
          << " describes another image, or an older state of it: not updated\n";
    entry.reset();
  }
  return true;
}

std::string SummaryLine(const TBlockInfo& b, std::uint64_t room, TInsertMode mode) {
  return "start " + Hex8(b.Start) + " end " + Hex8(b.End) + " packed " + std::to_string(b.Packed) +
         " plain " + std::to_string(b.Plain) + " room " + std::to_string(room) + " " +
         InsertModeName(mode);
}

} // namespace

int RunInsert(const TArgs& args, std::ostream& err) {
  int code = 0;
  TInsertOptions options;
  options.MaxPlain = args.MaxPlain;
  options.Room = args.Room;
  options.Pad = args.Pad;
  options.OverwriteBlocks = args.OverwriteBlocks;
  const auto start = Address(args.In, args.Start, "start address", err, code);
  if (!start) return code;
  options.Start = *start;
  if (!args.MoveTo.empty()) {
    const auto to = Address(args.In, args.MoveTo, "--to", err, code);
    const auto base = to ? Address(args.In, args.Base, "--base", err, code) : std::nullopt;
    if (!base) return code;
    options.MoveTo = *to;
    options.Base = *base;
    options.Fill = args.Fill;
    if (!args.Pointers.empty()) {
      const TPointerPlacesResult places = ParsePointerPlaces(args.Pointers);
      if (!places.Ok()) return Fail(err, InName(args.In), places.Error, ExitUsage);
      options.Pointers = places.Places;
    }
  }

  TByteArray image, plain;
  if (!ReadInput(args.In, image, err, code) || !ReadInput(args.Plain, plain, err, code))
    return code;
  // The block's folder, when PLAIN lies in one: its room is the block's room.
  TFolder folder;
  std::optional<std::size_t> entry;
  if (!FindFolderEntry(args, image, options.Start, folder, entry, err, code)) return code;
  if (entry) {
    const std::uint64_t room = RoomOf(folder.Manifest.Blocks[*entry]);
    if (!options.MoveTo && !options.Room) options.Room = room;
    if (options.MoveTo) options.OldRoom = room;
  }
  const TInsertResult r = InsertBlock(image, plain, options);
  if (!r.Error.empty()) {
    std::string what = r.Error;
    if (r.NoFit)
      what += NoFitHints(image, options.MoveTo.value_or(options.Start), r.Room, r.Needed, true);
    return Fail(err, r.NoFit ? InName(args.Plain) : InName(args.In), what, ExitData);
  }

  const std::uint64_t at = r.Block.Start;
  const std::uint64_t packed = r.Block.Packed;
  TWriteJob job;
  job.Image = args.In;
  job.Inputs = {args.Plain};
  AddPatchFrom(args, job);
  job.Old = &image;
  job.New = &r.Image;
  job.ReadsBack = [&](std::span<const std::uint8_t> written) {
    return BlockReadsBack(written, at, plain, packed);
  };
  job.Summary = [&] {
    err << SummaryLine(r.Block, r.Room, r.Mode) << "\n";
    if (options.MoveTo) {
      err << "moved from " << Hex8(options.Start) << "; " << options.Pointers.size()
          << (options.Pointers.size() == 1 ? " pointer now holds " : " pointers now hold ")
          << Hex8(r.PointerValue);
      if (options.Fill) err << "; the old room of " << r.OldRoom << " bytes filled";
      err << "\n";
    }
  };
  if (entry)
    job.AfterInPlace = [&](std::string& why) {
      UpdateManifest(folder.Manifest, r.Image, *entry, r.Block, options.Room);
      if (!WriteFolder(folder, args.In, why)) {
        why = folder.ManifestPath + ": " + why;
        return false;
      }
      if (!args.Quiet) err << "manifest: " << folder.ManifestPath << " updated\n";
      return true;
    };
  return WriteResult(args, job, err);
}

int RunBuild(const TArgs& args, std::ostream& err) {
  int code = 0;
  TFolder folder;
  if (!ReadFolder(args.Dir, folder, err, code)) return code;
  const std::string& manifestPath = folder.ManifestPath;
  const TManifest* manifest = &folder.Manifest;
  std::string why;

  // The image: --image, else the one the manifest names.
  const std::string imagePath = args.In.empty() ? FolderImagePath(folder) : args.In;
  if (args.InPlace && imagePath == "-")
    return Fail(err, manifestPath, "--in-place needs an image file, not standard input", ExitUsage);
  if (args.InPlace && args.In.empty() && !NearFolder(manifest->Image.Path, imagePath, args.Dir))
    return Fail(err, manifestPath,
                "its image " + imagePath +
                    " lies neither inside nor beside the folder, or is a link; --in-place "
                    "rewrites it only when named with --image",
                ExitData);
  // No more of the image than the manifest records, and one byte to tell it is longer.
  TByteArray image;
  const std::uint64_t imageMost = std::min(MaxImageSize, manifest->Image.Size);
  const TRead imageRead = ReadWhole(imagePath, image, imageMost, why);
  if (imageRead == TRead::TooLarge)
    return Fail(err, InName(imagePath),
                "the image no longer matches the manifest: it has more than the " +
                    std::to_string(manifest->Image.Size) + " bytes the manifest records",
                ExitData);
  if (imageRead == TRead::Failed && args.In.empty())
    return Fail(err, manifestPath,
                "the image it names, " + imagePath + ": " + why + " (give it with --image)",
                ExitData);
  if (!ReadReported(imageRead, imagePath, imageMost, why, err, code)) return code;
  // Each plain file, as a regular file inside the folder, and no larger than its room
  // could hold. A block whose file is gone is left as it is.
  std::vector<TBuildInput> inputs;
  std::vector<std::string> names{manifestPath};
  for (const TManifestBlock& entry : manifest->Blocks) {
    inputs.push_back({entry, {}, false});
    names.push_back(JoinPath(args.Dir, entry.File));
    if (EntryAt(names.back()) == TEntry::None) {
      inputs.back().Missing = true;
      if (!args.Quiet)
        err << Printable(names.back()) << ": no such file; the block at " << Hex8(entry.Block.Start)
            << " is left as it is\n";
      continue;
    }
    const std::uint64_t room = std::min<std::uint64_t>(RoomOf(entry), image.size());
    const std::uint64_t most = std::min(MaxPlainFile, MostPlainInRoom(room));
    if (!ReadReported(ReadInsideFolder(args.Dir, entry.File, inputs.back().Plain, most, why),
                      names.back(), most, why, err, code))
      return code;
  }

  const TBuildResult r =
      BuildImage(image, manifest->Image, inputs, args.MaxPlain, args.Pad, args.OverwriteBlocks);
  if (!r.Error.empty())
    return Fail(err, r.ImageMismatch ? InName(imagePath) : manifestPath, r.Error, ExitData);

  auto table = [&] {
    char line[160];
    std::snprintf(line, sizeof line, "%-10s %10s %10s %10s  %-8s %s\n", "block", "room", "old",
                  "new", "mode", "result");
    err << line;
    for (const TBuildRow& row : r.Rows) {
      const bool unchanged = row.State == TBuildState::Unchanged;
      std::snprintf(line, sizeof line, "%-10s %10s %10s %10s  %-8s %s\n", Hex8(row.Start).c_str(),
                    GroupedDigits(row.Room).c_str(), GroupedDigits(row.OldPacked).c_str(),
                    unchanged ? "-" : GroupedDigits(row.NewPacked).c_str(),
                    unchanged ? "-" : InsertModeName(row.Mode), BuildStateText(row).c_str());
      err << line;
    }
  };
  if (r.ShortCount > 0) {
    if (!args.Quiet) table();
    for (std::size_t i = 0; i < r.Rows.size(); ++i)
      if (r.Rows[i].State == TBuildState::Short) {
        std::string what = r.Rows[i].Shortfall;
        if (r.ShortCount > 1)
          what += " (and " + std::to_string(r.ShortCount - 1) +
                  (r.ShortCount == 2 ? " more block" : " more blocks") + " that do not fit)";
        what += NoFitHints(image, r.Rows[i].Start, r.Rows[i].Room, r.Rows[i].NewPacked, false);
        return Fail(err, JoinPath(args.Dir, manifest->Blocks[i].File), what + "; nothing written",
                    ExitData);
      }
  }

  TWriteJob job;
  job.Image = imagePath;
  job.Inputs = std::move(names);
  AddPatchFrom(args, job);
  job.Old = &image;
  job.New = &r.Image;
  job.ReadsBack = [&](std::span<const std::uint8_t> written) {
    for (std::size_t i = 0; i < r.Rows.size(); ++i)
      if (r.Rows[i].State == TBuildState::Replaced &&
          !BlockReadsBack(written, r.Rows[i].Start, inputs[i].Plain, r.Rows[i].NewPacked))
        return false;
    return true;
  };
  job.Summary = [&] {
    table();
    err << r.Replaced << " of " << r.Rows.size() << (r.Rows.size() == 1 ? " block" : " blocks")
        << " replaced\n";
  };
  job.AfterInPlace = [&](std::string& why) {
    for (std::size_t i = 0; i < r.Rows.size(); ++i)
      if (r.Rows[i].State == TBuildState::Replaced)
        UpdateManifest(folder.Manifest, r.Image, i, r.Rows[i].Block);
    if (!WriteFolder(folder, imagePath, why)) {
      why = manifestPath + ": " + why;
      return false;
    }
    if (!args.Quiet) err << "manifest: " << manifestPath << " updated\n";
    return true;
  };
  return WriteResult(args, job, err);
}
