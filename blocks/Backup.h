// The name under which an image is kept before it is changed in place: IMAGE.bak, or the
// first of IMAGE.bak.1, IMAGE.bak.2, ... that is free, so an earlier backup is never
// overwritten. Choosing a name does not reserve it: the caller creates the backup so that
// it fails when the name was taken in the meantime.
#pragma once

#include <filesystem>
#include <functional>

// The first free backup name for image, where exists tells which names are taken.
std::filesystem::path BackupPath(const std::filesystem::path& image,
                                 const std::function<bool(const std::filesystem::path&)>& exists);

// The same against the file system. A name counts as taken when anything is there, a
// dangling link included, or when the file system cannot say.
std::filesystem::path BackupPath(const std::filesystem::path& image);
