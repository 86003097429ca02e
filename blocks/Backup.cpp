// Backup names: the plain ".bak" first, then numbered ones counting up from 1.
#include "Backup.h"

#include <string>
#include <system_error>

std::filesystem::path BackupPath(const std::filesystem::path& image,
                                 const std::function<bool(const std::filesystem::path&)>& exists) {
  std::filesystem::path candidate = image;
  candidate += ".bak";
  for (std::uintmax_t n = 1; exists(candidate); ++n) {
    candidate = image;
    candidate += ".bak." + std::to_string(n);
  }
  return candidate;
}

std::filesystem::path BackupPath(const std::filesystem::path& image) {
  return BackupPath(image, [](const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    if (status.type() == std::filesystem::file_type::not_found) return false;
    return true; // present, or unknown: do not use the name
  });
}
