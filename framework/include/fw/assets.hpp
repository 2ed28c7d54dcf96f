#pragma once
// The embedded web assets: brotli streams in one read-only blob, indexed by
// exact path. The table is generated at build time (tools/assetgen).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fw {

struct AssetEntry {
  const char* path;
  std::size_t offset;
  std::size_t size;      // compressed
  std::size_t raw_size;  // decompressed
};

struct Asset {
  std::string path;  // the entry that answered, after the fallbacks
  std::string bytes;
  std::string mime;
};

class AssetTable {
 public:
  AssetTable() = default;
  AssetTable(const unsigned char* blob, const AssetEntry* entries, std::size_t count)
      : blob_(blob), entries_(entries), count_(count) {}

  std::size_t size() const { return count_; }
  const AssetEntry* begin() const { return entries_; }
  const AssetEntry* end() const { return entries_ + count_; }

  // Exact-path lookup, no fallbacks.
  const AssetEntry* find(std::string_view path) const;
  // The whole decompressed stream; nullopt when the stream is damaged.
  std::optional<std::string> decompress(const AssetEntry& entry) const;
  // The stored (compressed) bytes of an entry.
  std::string_view stream(const AssetEntry& entry) const {
    return {reinterpret_cast<const char*>(blob_ + entry.offset), entry.size};
  }
  // Exact-path lookup and decompression.
  std::optional<std::string> get(std::string_view path) const;

  // What the app scheme serves for a request path: one trailing "/" removed,
  // percent-decoded, "" meaning "/index.html"; then path, path + ".html",
  // path + "/index.html" and finally "/index.html".
  std::optional<Asset> serve(std::string_view request_path) const;

 private:
  const unsigned char* blob_ = nullptr;
  const AssetEntry* entries_ = nullptr;
  std::size_t count_ = 0;
};

// Content type from the file name, with a look at the bytes for unknown names.
std::string mime_type(std::string_view path, std::string_view bytes);

// Percent-decoding of a URL path; invalid escapes are kept as they are.
std::string percent_decode(std::string_view s);

}  // namespace fw
