// The web console carried inside the host: one entry per file of the console's build output,
// each pointing at a Brotli-compressed data block. Files with identical bytes share one block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vornic::desktop {

struct ContentBlock {
  const unsigned char* data;  // Brotli stream
  std::size_t compressed_size;
  std::size_t size;  // bytes once decompressed
};

struct ContentEntry {
  std::string_view path;  // absolute within the content, e.g. "/login.html"
  std::uint32_t block;    // index into ContentTable::blocks
};

struct ContentTable {
  const ContentEntry* entries;  // sorted by path (byte order), no duplicates
  std::size_t entry_count;
  const ContentBlock* blocks;
  std::size_t block_count;
  std::string_view digest;  // fingerprint of all blocks, changes whenever the content does
};

// The console pages served by the host (generated at build time).
const ContentTable& console_content();

// The host's own icons (generated at build time from desktop/icons).
const ContentTable& icon_content();

}  // namespace vornic::desktop
