/*
 * Serves files from a table of Brotli-compressed entries that share one blob. serve normalises the
 * request path, tries several candidates with find, unpacks the hit with decompress and lets
 * mime_type choose its type, while get takes an exact path without fallbacks. Unpacked data is not
 * cached, so each request decodes again.
 */
#include "fw/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstring>

namespace fw {

const AssetEntry* AssetTable::find(std::string_view path) const {
  const AssetEntry* first = entries_;
  const AssetEntry* last = entries_ + count_;
  // A binary search, so the entries must be sorted by path in byte order; otherwise assets that
  // exist may not be found.
  auto it = std::lower_bound(first, last, path, [](const AssetEntry& e, std::string_view p) {
    return std::string_view(e.path) < p;
  });
  if (it != last && std::string_view(it->path) == path) return it;
  return nullptr;
}

std::optional<std::string> AssetTable::decompress(const AssetEntry& entry) const {
  std::string out(entry.raw_size, '\0');
  size_t decoded = entry.raw_size;
  if (entry.raw_size == 0) return out;
  auto rc = BrotliDecoderDecompress(entry.size, blob_ + entry.offset, &decoded,
                                    reinterpret_cast<uint8_t*>(out.data()));
  // The buffer holds exactly raw_size bytes, so damaged data and an entry whose real length
  // differs both give nullopt.
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.raw_size) return std::nullopt;
  return out;
}

std::optional<std::string> AssetTable::get(std::string_view path) const {
  const AssetEntry* e = find(path);
  if (!e) return std::nullopt;
  return decompress(*e);
}

std::optional<Asset> AssetTable::serve(std::string_view request_path) const {
  std::string_view p = request_path;
  // "/" becomes empty and then "/index.html", and "/docs/" becomes "/docs". Only one slash goes,
  // and before decoding, so a final %2F survives as a slash.
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string path = percent_decode(p);
  if (path.empty()) path = "/index.html";

  // "/about" tries "/about", "/about.html", "/about/index.html" and finally "/index.html", so an
  // unknown path gets the start page and not a miss.
  const AssetEntry* e = find(path);
  if (!e) e = find(path + ".html");
  if (!e) e = find(path + "/index.html");
  if (!e) e = find("/index.html");
  if (!e) return std::nullopt;
  auto bytes = decompress(*e);
  if (!bytes) return std::nullopt;
  Asset a;
  a.path = e->path;
  a.mime = mime_type(a.path, *bytes);
  a.bytes = std::move(*bytes);
  return a;
}

namespace {
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // "%41" becomes "A", as 4 * 16 + 1 = 65. An escape that is cut short or not hexadecimal, such
    // as "%4" or "%zz", stays as written.
    if (s[i] == '%' && i + 2 < s.size()) {
      int h = hex(s[i + 1]), l = hex(s[i + 2]);
      if (h >= 0 && l >= 0) {
        out += static_cast<char>(h * 16 + l);
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string mime_type(std::string_view path, std::string_view bytes) {
  struct Ext {
    const char* ext;
    const char* mime;
  };
  static constexpr Ext kTypes[] = {
      {".html", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"},    {".css", "text/css"},
      {".json", "application/json"},  {".png", "image/png"},
      {".jpg", "image/jpeg"},         {".jpeg", "image/jpeg"},
      {".svg", "image/svg+xml"},      {".webp", "image/webp"},
      {".gif", "image/gif"},          {".ico", "image/x-icon"},
      {".wav", "audio/wav"},          {".mp3", "audio/mpeg"},
      {".m4a", "audio/mp4"},          {".ogg", "audio/ogg"},
      {".woff2", "font/woff2"},       {".woff", "font/woff"},
      {".wasm", "application/wasm"},  {".txt", "text/plain"},
      {".map", "application/json"},
  };
  // The extension wins over the content, and case counts: "a.PNG" matches nothing here and is left
  // to the byte checks below.
  for (const auto& t : kTypes)
    if (path.ends_with(t.ext)) return t.mime;
  if (bytes.size() >= 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xD8 && static_cast<unsigned char>(bytes[2]) == 0xFF)
    return "image/jpeg";
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0)
    return "image/png";
  if (bytes.starts_with("<!DOCTYPE") || bytes.starts_with("<!doctype") || bytes.starts_with("<html"))
    return "text/html";
  return "application/octet-stream";
}

}  // namespace fw
