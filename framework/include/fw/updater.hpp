#pragma once
// The updater plug-in's pieces (the plug-in itself is fw::plugins::Updater).
//
// The manifest, a JSON object read from the configured endpoint:
//   {"version": "1.0.3", "notes": "...", "pub_date": "2026-01-05T10:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// "version" is a semantic version; "notes" and "pub_date" may be missing.
// "url" names the new program file itself; "signature" is the base64 text of
// its minisign signature record (the .minisig file).
//
// Page commands:
//   "plugin:updater|check" {timeout?: ms} -> null, or the record
//     {rid, currentVersion, version, date, body} of an update newer than the
//     running version;
//   "plugin:updater|download_and_install" {rid} -> null once installed. While
//     it runs the calling window gets the event "updater:progress" with
//     {rid, event: "Started", data: {contentLength}} (null when unknown), then
//     {rid, event: "Progress", data: {chunkLength}} as bytes arrive, and
//     {rid, event: "Finished", data: {}} when the download is complete.
// The signature is checked before anything on disk is touched; then the
// program file is replaced in one rename.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fw/json.hpp"
#include "fw/result.hpp"

namespace fw::updater {

inline constexpr const char* kProgressEvent = "updater:progress";

// The manifest's platform key of this build: "linux-x86_64", "linux-aarch64".
std::string platform_key();

struct Offer {
  std::string version;
  std::string date;  // empty when the manifest gives none
  std::string body;  // release notes, possibly empty
  std::string url;
  std::string signature;
};

// Semantic-version precedence: <0, 0 or >0; nothing when either text is not a
// semantic version.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

// Addresses the updater may fetch: https, or http on this machine when
// `loopback` allows it (a set-up for tests).
bool allowed_url(std::string_view url, bool loopback);

// What `manifest` offers `platform` over the running version `current`: an
// offer, nothing (no newer version, or none for this platform), or a short
// English reason why the manifest cannot be read.
Result<std::optional<Offer>> read_manifest(const json& manifest, std::string_view current,
                                           std::string_view platform, bool loopback);

// Puts `bytes` in place of `target` in one step: a temporary file in the same
// folder, written, flushed to disk, given the old file's mode, renamed over the
// old one; the folder is flushed after. On failure the old file is untouched.
Result<void> replace_file(const std::filesystem::path& target, std::string_view bytes);

}  // namespace fw::updater
