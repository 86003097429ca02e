// Checksums of byte ranges, as manifests and patches record them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The CRC-32 of zip and PNG (zlib's crc32) of bytes; chain pieces through `crc`.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0);
