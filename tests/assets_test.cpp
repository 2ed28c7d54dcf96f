// What the app scheme serves for a request path, on a small table of our own
// and on the table built into the program.
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "assets.hpp"

namespace {

std::string brotli(const std::string& raw) {
  // size goes in as the capacity of the buffer and comes back as the compressed length, which is
  // why out is cut to it afterwards.
  size_t size = BrotliEncoderMaxCompressedSize(raw.size()) + 16;
  std::string out(size, '\0');
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                                    reinterpret_cast<const uint8_t*>(raw.data()), &size,
                                    reinterpret_cast<uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// Starts with the JPEG signature FF D8 FF, so the type can be told from the bytes when the path
// has no extension.
const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg bytes";

// Entries must be sorted by path, as the generator writes them.
struct Fixture {
  // The entries keep pointers into these path strings, so the list must not change once the
  // constructor has run.
  std::vector<std::pair<std::string, std::string>> files = {
      {"/a b.txt", "spaced"},
      {"/about.html", "<p>about</p>"},
      {"/assets/index-Ab_c-123.js", "export const x = 1;"},
      {"/docs/index.html", "<p>docs</p>"},
      {"/index.html", "<!doctype html><title>shell</title>"},
      {"/scenes/street.jpg", kJpeg},
  };
  // The compressed streams lie back to back; an entry finds its own by offset and packed length.
  std::string blob;
  std::vector<fw::AssetEntry> entries;

  Fixture() {
    for (auto& [path, raw] : files) {
      std::string packed = brotli(raw);
      // The blob's size before appending is the offset of the stream about to be added: 0 for the
      // first, the first one's packed length for the second.
      entries.push_back({path.c_str(), blob.size(), packed.size(), raw.size()});
      blob += packed;
    }
  }
  // The table is given raw pointers to both buffers. The fixture has to outlive it, and a test
  // that edits blob or entries does so before calling this.
  fw::AssetTable table() const {
    return fw::AssetTable(reinterpret_cast<const unsigned char*>(blob.data()), entries.data(), entries.size());
  }
};

TEST(AssetServe, PathFallbacks) {
  Fixture f;
  auto t = f.table();
  struct Case {
    const char* request;
    const char* served;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/quick", "/index.html"},
      {"/missing.png", "/index.html"},
      {"/assets/index-Ab_c-123.js", "/assets/index-Ab_c-123.js"},
      {"/assets/index-Ab_c-123.js/", "/assets/index-Ab_c-123.js"},
      {"/about", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/a%20b.txt", "/a b.txt"},
      {"/%61bout.html", "/about.html"},
      {"/a%2", "/index.html"},      // broken escape kept as text: no such asset
      {"/../index.html", "/index.html"},  // no file system behind the table
      {"/INDEX.HTML", "/index.html"},     // exact lookup: falls back, never matches by case
  };
  for (const auto& c : cases) {
    auto a = t.serve(c.request);
    ASSERT_TRUE(a) << c.request;
    EXPECT_EQ(a->path, c.served) << c.request;
  }
}

TEST(AssetServe, BytesAndTypes) {
  Fixture f;
  auto t = f.table();
  auto js = t.serve("/assets/index-Ab_c-123.js");
  ASSERT_TRUE(js);
  EXPECT_EQ(js->bytes, "export const x = 1;");
  EXPECT_EQ(js->mime, "text/javascript");
  auto jpg = t.serve("/scenes/street.jpg");
  ASSERT_TRUE(jpg);
  EXPECT_EQ(jpg->mime, "image/jpeg");
  EXPECT_EQ(jpg->bytes.substr(0, 3), "\xFF\xD8\xFF");
  auto shell = t.serve("/");
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->mime, "text/html");
  EXPECT_EQ(shell->bytes, "<!doctype html><title>shell</title>");
}

TEST(AssetServe, NoShellOrDamagedStreamIsAMissNotACrash) {
  Fixture f;
  // Erasing keeps the remaining entries sorted. An unknown path now has nothing to fall back on,
  // while /about still finds its own page.
  f.entries.erase(f.entries.begin() + 4);  // drop /index.html
  auto t = f.table();
  EXPECT_FALSE(t.serve("/nothing"));
  EXPECT_TRUE(t.serve("/about"));

  Fixture g;
  // The entry itself is intact, so the lookup succeeds and only the decoding fails. The shell is
  // present in this table but is not served in place of the damaged page.
  g.blob[g.entries[1].offset] ^= 0x5A;  // corrupt the stream of /about.html
  g.blob[g.entries[1].offset + 1] ^= 0x5A;
  EXPECT_FALSE(g.table().serve("/about.html"));

  fw::AssetTable empty;
  EXPECT_FALSE(empty.serve("/"));
}

TEST(AssetServe, TypeFromContentWhenTheNameSaysNothing) {
  EXPECT_EQ(fw::mime_type("/x", kJpeg), "image/jpeg");
  EXPECT_EQ(fw::mime_type("/x", "\x89PNG\r\n\x1a\n...."), "image/png");
  EXPECT_EQ(fw::mime_type("/x", "<!DOCTYPE html>"), "text/html");
  EXPECT_EQ(fw::mime_type("/x", "plain"), "application/octet-stream");
  // The extension decides here even though there is no content to look at.
  EXPECT_EQ(fw::mime_type("/style.css", ""), "text/css");
}

TEST(EmbeddedAssets, ShellAndEntryModule) {
  auto t = tavelo::embedded_assets();
  auto shell = t.serve("/");
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell->path, "/index.html");
  EXPECT_EQ(t.serve("")->path, "/index.html");
  EXPECT_EQ(t.serve("/quick")->path, "/index.html");

  // The shell names the entry module; that path serves the module itself.
  std::smatch m;
  // The match holds iterators into shell->bytes, so shell has to stay alive and unchanged while m
  // is used.
  ASSERT_TRUE(std::regex_search(shell->bytes, m, std::regex(R"re(src="(/assets/index-[A-Za-z0-9_-]{8}\.js)")re")))
      << shell->bytes;
  auto entry = t.serve(m[1].str());
  ASSERT_TRUE(entry);
  // An unknown path would have been answered with the shell and still counted as found, so the
  // path and type are compared as well.
  EXPECT_EQ(entry->path, m[1].str());
  EXPECT_EQ(entry->mime, "text/javascript");
  EXPECT_FALSE(entry->bytes.empty());
}

TEST(EmbeddedAssets, EveryStreamDecodes) {
  auto t = tavelo::embedded_assets();
  // An empty table would let the loop below pass without checking anything.
  ASSERT_GT(t.size(), 0u);
  for (const auto& e : t) {
    auto bytes = t.decompress(e);
    ASSERT_TRUE(bytes) << e.path;
    EXPECT_EQ(bytes->size(), e.raw_size) << e.path;
  }
}

}  // namespace
