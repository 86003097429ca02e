// Manifest folders (see Folder.h). Paths go through std::filesystem as UTF-8 text, so names
// keep every character on Windows too, and are written with "/" between their parts.
#include "Folder.h"

#include "Args.h"
#include "Files.h"
#include "Report.h"

#include <filesystem>
#include <ostream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

fs::path U8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string Text(const fs::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

} // namespace

// Dir and ManifestPath are filled in before the read, so they are set even on failure; Manifest is
// assigned only once the text has parsed.
bool ReadFolder(const std::string& path, TFolder& folder, std::ostream& err, int& code,
                bool fileToo) {
  std::string name = "manifest.json";
  // With fileToo, a path that is no folder, even one that does not exist, is taken as the manifest
  // itself: "a/b.json" gives Dir "a" and name "b.json".
  if (!fileToo || IsFolder(path)) {
    folder.Dir = path;
    folder.ManifestPath = JoinPath(path, name);
  } else {
    folder.Dir = FolderOf(path);
    folder.ManifestPath = path;
    name = Text(U8(path).filename());
  }
  TByteArray text;
  std::string why;
  if (!ReadReported(ReadInsideFolder(folder.Dir, name, text, MaxManifestSize, why),
                    folder.ManifestPath, MaxManifestSize, why, err, code))
    return false;
  const auto manifest = ReadManifest(std::string(text.begin(), text.end()), why);
  if (!manifest) {
    code = Fail(err, folder.ManifestPath, why, ExitData);
    return false;
  }
  folder.Manifest = *manifest;
  return true;
}

std::string FolderImagePath(const TFolder& folder) {
  const std::string& recorded = folder.Manifest.Image.Path;
  if (recorded == "-" || U8(recorded).is_absolute()) return recorded;
  // Dir "out" and recorded "../disk.img" join to "out/../disk.img", which normalizes to
  // "disk.img".
  const std::string fromFolder = Text((U8(folder.Dir) / U8(recorded)).lexically_normal());
  // Without the flag, the recorded path also wins when neither file exists.
  if (folder.Manifest.PathFromFolder) return fromFolder;
  // An older manifest: where extract ran, else from the folder.
  return OutputExists(recorded) || !OutputExists(fromFolder) ? recorded : fromFolder;
}

std::string PathFromFolder(const std::string& folder, const std::string& path) {
  if (path == "-") return path;
  std::error_code error;
  // Both paths are made absolute first, because a relative and an absolute path have no lexical
  // relation. From /w, image "disk.img" and folder "out" give "../disk.img".
  const fs::path image = fs::absolute(U8(path), error).lexically_normal();
  const fs::path dir = fs::absolute(U8(folder), error).lexically_normal();
  if (error) return Text(U8(path));
  const fs::path relative = image.lexically_relative(dir);
  // No relative path exists between two drives; the absolute one kept then is returned unchanged
  // by FolderImagePath.
  return relative.empty() ? Text(image) : Text(relative);
}

std::string FolderOf(const std::string& path) {
  const fs::path parent = U8(path).parent_path();
  // A bare "manifest.json" has no parent, so its folder is ".".
  return parent.empty() ? "." : Text(parent);
}

// Needs Dir and ManifestPath already set; it changes the caller's Manifest even if the write
// fails.
bool WriteFolder(TFolder& folder, const std::string& image, std::string& error) {
  folder.Manifest.Image.Path = PathFromFolder(folder.Dir, image);
  folder.Manifest.PathFromFolder = true;
  const std::string json = ManifestJson(folder.Manifest);
  return WriteWhole(folder.ManifestPath, reinterpret_cast<const std::uint8_t*>(json.data()),
                    json.size(), true, error);
}
