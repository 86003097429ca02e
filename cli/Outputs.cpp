// The extraction folder and the new image, written so that a failure leaves no part of
// them behind (see Outputs.h). File work goes through Files.h, on both systems.
#include "Outputs.h"

#include "Backup.h"
#include "Files.h"
#include "Report.h"

#include <vector>

bool WriteExtraction(const std::string& dir, const std::string& imagePath,
                     const TManifest& manifest, std::span<const std::uint8_t> image,
                     std::uint64_t maxPlain, bool force, std::string& file, std::string& why) {
  // The folder, made when missing; nothing is written until every name is free.
  file = dir;
  if (!OutputExists(dir)) {
    if (!MakeFolder(dir, why)) {
      why = "cannot make the folder: " + why;
      return false;
    }
  } else if (!IsFolder(dir)) {
    why = "is not a folder";
    return false;
  }
  std::vector<std::string> names;
  for (const TManifestBlock& m : manifest.Blocks)
    names.push_back(JoinPath(dir, m.File));
  names.push_back(JoinPath(dir, "manifest.json"));
  auto refuse = [&](const std::string& name, const std::string& reason) {
    file = name;
    why = reason;
    return false;
  };
  // Only regular files in the folder are replaced: never what a link points at, a
  // device or a FIFO, and never the image itself.
  for (const std::string& name : names) {
    if (SameFile(imagePath, name)) return refuse(name, "is the image itself (give another folder)");
    const TEntry entry = EntryAt(name);
    if (entry == TEntry::None) continue;
    if (!force) return refuse(name, "already exists (use -f to overwrite)");
    if (entry != TEntry::Regular)
      return refuse(name, "is a link or not a regular file; extract replaces only regular files "
                          "in its folder");
  }

  // The plain files, then the manifest; on a failure the files made so far go again. An
  // old manifest goes just before the first of the old files is replaced (once its new
  // bytes are written aside): from there on it would speak for files that are no longer
  // its own, so a failure leaves a folder without a manifest, which build refuses,
  // rather than a mix that it trusts. The manifest's text is made first, so that nothing
  // can stop it once files are written.
  const std::string json = ManifestJson(manifest);
  const std::string& manifestName = names.back();
  bool oldManifest = OutputExists(manifestName);
  std::string leftWithout;
  std::vector<std::string> made;
  auto fail = [&](const std::string& name) {
    for (const std::string& madeName : made)
      RemoveFile(madeName);
    file = name;
    why += leftWithout;
    return false;
  };
  for (std::size_t i = 0; i < manifest.Blocks.size(); ++i) {
    const TBlockAt at = ReadBlockAt(image, manifest.Blocks[i].Block.Start, maxPlain);
    const bool existed = OutputExists(names[i]);
    // Written aside first, so a full disk stops the work while the old folder is whole.
    TOutputFile out;
    if (!out.Open(names[i], force, why) || !out.Write(at.Plain.data(), at.Plain.size(), why))
      return fail(names[i]);
    if (existed && oldManifest) {
      if (!RemoveFile(manifestName)) {
        why = "cannot remove the old manifest before replacing its files";
        return fail(manifestName);
      }
      oldManifest = false;
      leftWithout = "; the folder's old manifest is removed (extract again)";
    }
    if (!out.Commit(why)) return fail(names[i]);
    if (!existed) made.push_back(names[i]);
  }
  if (!WriteWhole(manifestName, reinterpret_cast<const std::uint8_t*>(json.data()), json.size(),
                  force, why))
    return fail(manifestName);
  return true;
}

bool WriteAndReadBack(const TWriteJob& job, const std::string& path, bool force, bool& written,
                      std::string& error) {
  written = false;
  TOutputFile out;
  if (!out.Open(path, force, error)) return false;
  // What cannot be read back (a device, a FIFO) is checked before it goes out.
  if (!out.IsRegular() && !job.ReadsBack(*job.New)) {
    error = "the new image does not read back as written";
    return false;
  }
  if (!out.Write(job.New->data(), job.New->size(), error) || !out.Commit(error)) return false;
  if (!out.IsRegular()) return true;
  written = true;
  TByteArray back;
  if (ReadWhole(path, back, MaxImageSize, error) != TRead::Ok) {
    error = "cannot read the new image back: " + error;
    return false;
  }
  if (back != *job.New || !job.ReadsBack(back)) {
    error = "the new image does not read back as written";
    return false;
  }
  return true;
}

bool WriteBackup(const TWriteJob& job, std::string& backup, std::string& error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    backup = BackupPath(job.Image).string();
    if (WriteWhole(backup, job.Old->data(), job.Old->size(), false, error)) return true;
    if (!OutputExists(backup)) return false; // failed for another reason than the name
  }
  error = "cannot find a free backup name";
  return false;
}
