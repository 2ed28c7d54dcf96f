// The updater and process plug-ins: minisign records and checks, the
// manifest, the atomic replace, and whole updates against a loopback server
// through the headless backend, as the page calls them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "acl.hpp"
#include "context.hpp"
#include "fakes/signer.hpp"
#include "fakes/update_server.hpp"
#include "fw/headless.hpp"
#include "fw/minisign.hpp"
#include "fw/program.hpp"
#include "fw/updater.hpp"
#include "testing/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace ms = fw::minisign;
using fw::json;
using fw::headless::Harness;

// Paths on the loopback server: the first answers with the manifest, the second with the program
// that the manifest points to.
constexpr const char* kManifest = "/tavelo/updates/latest.json";
constexpr const char* kDownload = "/download/tavelo-1.0.3";

using testing_files::read_file;
using testing_files::write_file;

// ---- minisign ----------------------------------------------------------------

TEST(Minisign, PrehashedSignatureVerifiesAndAnyChangeFails) {
  fakes::Signer signer;
  auto key = ms::read_public_key(signer.public_key_record());
  ASSERT_TRUE(key) << key.error();
  // The literal is split after \x7f because E is itself a hex digit and would be read as part of
  // the escape.
  std::string data = "program bytes \x7f" "ELF" + std::string(3000, 'x');
  auto sig = ms::read_signature(signer.signature_record(data));
  ASSERT_TRUE(sig) << sig.error();
  EXPECT_TRUE(ms::verify_data(*key, *sig, data));

  std::string changed = data;
  // Byte 1500 lies in the long run of x, and flipping its lowest bit makes it a y. The length
  // stays the same, so only the content can give the change away.
  changed[1500] ^= 1;
  EXPECT_FALSE(ms::verify_data(*key, *sig, changed));
  EXPECT_FALSE(ms::verify_data(*key, *sig, data.substr(0, data.size() - 1)));

  // The trusted comment has a signature of its own. The data still matches here, so the error has
  // to name the comment and not the file.
  auto tampered = *sig;
  tampered.trusted_comment += "x";
  auto r = ms::verify_data(*key, tampered, data);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "the trusted comment does not match its signature");
}

TEST(Minisign, SignaturesOfOtherKeysFail) {
  fakes::Signer ours, theirs, impostor;
  // The impostor keeps its own key pair and only carries the key id of `ours`, which gets its
  // signature past the comparison of ids.
  impostor.take_key_id_of(ours);
  auto key = *ms::read_public_key(ours.public_key_record());
  std::string data = "abc";
  // Here the ids already differ, so the error speaks of another key and not of a file that does
  // not match.
  auto other = ms::verify_data(key, *ms::read_signature(theirs.signature_record(data)), data);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error(), "the signature was made with another key");
  // Same key id, different key: only the signature itself can tell.
  auto forged = ms::verify_data(key, *ms::read_signature(impostor.signature_record(data)), data);
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error(), "the signature does not match the file");
}

TEST(Minisign, RecordsThatDoNotReadAreRefused) {
  fakes::Signer s;
  std::string good = s.signature_record("abc");
  // Gives line n of the good record, counted from 0 and without its line end. For n = 2 the loop
  // steps past two newlines, and the text up to the third is returned.
  auto line = [&](int n) {
    size_t at = 0;
    for (int i = 0; i < n; ++i) at = good.find('\n', at) + 1;
    return good.substr(at, good.find('\n', at) - at);
  };
  // Each text breaks one rule. For the three lines, the search for a newline starts before the
  // final one, so the cut falls after the third line. Dropping one character spoils the base64,
  // while dropping four removes a whole group, which still decodes but is three bytes short.
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"legacy", s.signature_record("abc", "t", true)},
      {"empty", ""},
      {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1)},
      {"bad base64", "untrusted comment: x\n" + line(1).substr(1) + "\n" + line(2) + "\n" + line(3) + "\n"},
      {"no trusted prefix", "untrusted comment: x\n" + line(1) + "\ncomment: t\n" + line(3) + "\n"},
      {"short global", "untrusted comment: x\n" + line(1) + "\n" + line(2) + "\n" + line(3).substr(4) + "\n"},
      {"trailing junk", good + "more\n"},
  };
  for (const auto& c : cases) EXPECT_FALSE(ms::read_signature(c.text)) << c.name;
  // A legacy signature gets a message of its own, so it can be told apart from a record that is
  // merely damaged.
  EXPECT_EQ(ms::read_signature(s.signature_record("abc", "t", true)).error(), "legacy signatures are not accepted");
  // Line ends written on another system still read.
  std::string crlf;
  for (char ch : good) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_TRUE(ms::read_signature(crlf));
}

TEST(Minisign, TheBuiltInKeyReadsWithTheIdItsCommentShows) {
  fw::Context ctx = tavelo::build_context(fw::AssetTable());
  std::string setting = ctx.config.plugins["updater"]["pubkey"].get<std::string>();
  // The setting is itself base64 around the two-line key record, so it is decoded once here and
  // its key line again by read_public_key.
  ASSERT_EQ(setting.size(), 152u);
  auto text = ms::base64_decode(setting);
  ASSERT_TRUE(text);
  auto key = ms::read_public_key(*text);
  ASSERT_TRUE(key) << key.error();
  std::string hex;
  // Runs from byte 7 down to 0, because the id is stored lowest byte first while the comment shows
  // the highest first. The test comes before the decrement, so the unsigned index never reaches
  // the body wrapped around.
  for (size_t i = 8; i-- > 0;) {
    // Two hex digits and the closing zero.
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", key->key_id[i]);
    hex += buf;
  }
  EXPECT_NE(text->find("public key " + hex), std::string::npos) << *text;
}

TEST(Minisign, Base64IsStrict) {
  // Lengths 0 to 4 cover both kinds of padding and none, and the last string holds a zero byte and
  // a byte above 127.
  for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)})
    EXPECT_EQ(ms::base64_decode(ms::base64_encode(s)), s);
  // In turn: padding missing, a character after padding, three padding signs, a space, one sign
  // too many, and a sign at the front.
  for (const char* bad : {"abc", "ab=c", "a===", "ab c", "abcd=", "=abc"}) EXPECT_FALSE(ms::base64_decode(bad)) << bad;
}

// ---- versions and the manifest ---------------------------------------------------

TEST(UpdaterManifest, VersionsCompareBySemanticPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    int want;
  } cases[] = {
      {"1.0.3", "1.0.2", 1},       {"1.0.10", "1.0.9", 1},       {"1.0.2", "1.0.2", 0},
      {"1.0.2+7", "1.0.2", 0},     {"1.0.3-rc.1", "1.0.2", 1},   {"1.0.3-rc.1", "1.0.3", -1},
      {"1.0.3-rc.2", "1.0.3-rc.10", -1}, {"1.0.3-1", "1.0.3-alpha", -1}, {"1.0.3-alpha", "1.0.3-alpha.1", -1},
      {"2.0.0", "1.99.99", 1},
  };
  // Each pair is compared both ways round, and the swapped answer must be the negative: 1.0.3-rc.1
  // against 1.0.3 gives -1, the reverse 1. Numeric parts compare as numbers, so rc.10 comes after
  // rc.2 although its text sorts before it, and whatever follows a plus sign is ignored.
  for (const auto& c : cases) {
    EXPECT_EQ(fw::updater::compare_versions(c.a, c.b), c.want) << c.a << " vs " << c.b;
    EXPECT_EQ(fw::updater::compare_versions(c.b, c.a), -c.want) << c.b << " vs " << c.a;
  }
  // Text that is not a full version has no answer at all, which is not the same as 0, the answer
  // for equal versions. A leading zero is enough to refuse it, in the version itself or in a
  // numeric pre-release part.
  for (const char* bad : {"1.0", "v1.0.3", "1.0.3.4", "01.0.3", "1.0.3-", "1.0.3-01", "1..3", "", "1.0.x"})
    EXPECT_FALSE(fw::updater::compare_versions(bad, "1.0.2")) << bad;
}

// Makes a manifest whose only platform is the one the tests run on. The defaults suit tests that
// only read it; those that download pass the server's own address and a real signature.
json manifest(const std::string& version, const std::string& url = "https://dl.example.com/t",
              const std::string& sig = "c2ln") {
  return {{"version", version},
          {"notes", "修正錯誤"},
          {"pub_date", "2026-01-05T10:00:00Z"},
          {"platforms", {{fw::updater::platform_key(), {{"url", url}, {"signature", sig}}}}},
          {"minVersion", {{"macos", "1.0.0"}}}};
}

TEST(UpdaterManifest, OffersOnlyANewerVersionForThisPlatform) {
  auto offer = fw::updater::read_manifest(manifest("1.0.3"), "1.0.2", fw::updater::platform_key(), false);
  ASSERT_TRUE(offer) << offer.error();
  // There are two layers: the outer result says whether the manifest could be read, the optional
  // inside whether it offers anything. Nothing newer is therefore an ordinary answer and not an
  // error.
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "1.0.3");
  EXPECT_EQ((*offer)->body, "修正錯誤");
  EXPECT_EQ((*offer)->date, "2026-01-05T10:00:00Z");
  EXPECT_EQ((*offer)->url, "https://dl.example.com/t");

  // The same version, an older one, the same with a build suffix, which does not count, and a
  // pre-release, which ranks below 1.0.2 itself.
  for (const char* v : {"1.0.2", "1.0.1", "1.0.2+9", "1.0.2-rc.1"}) {
    auto none = fw::updater::read_manifest(manifest(v), "1.0.2", fw::updater::platform_key(), false);
    ASSERT_TRUE(none) << v;
    EXPECT_FALSE(none->has_value()) << v;
  }
  // A newer version without an entry for the asked platform is also an empty offer, not an error.
  auto elsewhere = fw::updater::read_manifest(manifest("1.0.3"), "1.0.2", "windows-x86_64", false);
  ASSERT_TRUE(elsewhere);
  EXPECT_FALSE(elsewhere->has_value());
}

TEST(UpdaterManifest, ManifestsThatCannotBeReadAreErrors) {
  json no_sig = manifest("1.0.3");
  // The rest of the entry stays, so the missing signature is the only reason to refuse it.
  no_sig["platforms"][fw::updater::platform_key()].erase("signature");
  json cases[] = {
      json::array(),
      json("1.0.3"),
      json::object(),
      manifest("v1.0.3"),
      manifest("1.0.3", "http://dl.example.com/t"),    // plain http elsewhere
      manifest("1.0.3", "http://127.0.0.1:9/t"),       // loopback, but not a test set-up
      manifest("1.0.3", "file:///tmp/t"),
      no_sig,
  };
  for (const auto& m : cases)
    EXPECT_FALSE(fw::updater::read_manifest(m, "1.0.2", fw::updater::platform_key(), false)) << m.dump();
  // The same loopback address is refused in the list above. Only the last argument differs, and it
  // is what admits plain http to this machine.
  EXPECT_TRUE(fw::updater::read_manifest(manifest("1.0.3", "http://127.0.0.1:9/t"), "1.0.2",
                                         fw::updater::platform_key(), true));
}

// ---- replacing the program file --------------------------------------------------

class TempDir : public ::testing::Test {
 protected:
  // The member's type needs its namespace, since this fixture has the same name. It has to stay
  // ahead of dir_, which copies its path.
  testing_files::TempDir tmp_{"updater"};
  fs::path dir_ = tmp_.path();
};

using ReplaceFile = TempDir;

TEST_F(ReplaceFile, PutsTheNewBytesInPlaceWithTheOldModeAndLeavesNothingBehind) {
  fs::path target = dir_ / "tavelo";
  write_file(target, "old");
  ::chmod(target.c_str(), 0751);
  // The mode set above, 0751, is one a newly made file would not get by itself, so finding it
  // below shows that it was carried over from the old file.
  ASSERT_TRUE(fw::updater::replace_file(target, "new program"));
  EXPECT_EQ(read_file(target), "new program");
  struct stat st{};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  // One entry in the folder: the program and no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Only the folder refuses writing; the file itself could still be opened and overwritten. The test
// would therefore also catch a replace that wrote into the old file instead of putting a new one
// in its place.
TEST_F(ReplaceFile, AFolderThatCannotBeWrittenLeavesTheOldFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind root";
  fs::path target = dir_ / "tavelo";
  write_file(target, "old");
  ::chmod(dir_.c_str(), 0555);
  EXPECT_FALSE(fw::updater::replace_file(target, "new"));
  EXPECT_EQ(read_file(target), "old");
}

// ---- where a restart starts the program from ------------------------------------

// Runs in a copy of this test program (see below): replaces its own file the
// way an update does and looks at what a restart would start.
TEST(RestartTargetChild, NamesTheNewFileNotTheReplacedOne) {
  // In an ordinary run of the tests the variable is not set. Without this check the test would
  // overwrite the test program itself.
  if (!std::getenv("UPDATER_TEST_CHILD")) GTEST_SKIP() << "runs only inside the copy";
  auto before = fw::program_path();
  ASSERT_TRUE(before) << before.error();
  // The process goes on running from the old file, which stays in existence without a name until
  // it ends.
  ASSERT_TRUE(fw::updater::replace_file(*before, "#!/bin/sh\nexit 0\n"));
  // The kernel's link now names the old, deleted copy...
  EXPECT_TRUE(fs::read_symlink("/proc/self/exe").string().ends_with(" (deleted)"));
  // ...while the program's path still leads to the new one.
  auto after = fw::program_path();
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before);
  EXPECT_EQ(read_file(*after), "#!/bin/sh\nexit 0\n");
}

using RestartTarget = TempDir;

TEST_F(RestartTarget, IsTheProgramsPathEvenAfterAnUpdateReplacedIt) {
  fs::path copy = dir_ / "updater_copy";
  // The child test replaces the file it runs from, so it gets a copy in the temporary folder.
  fs::copy_file(fs::read_symlink("/proc/self/exe"), copy);
  // The variable lets the child test run, and the filter keeps the copy from running any other
  // test, this one included.
  std::string cmd = "UPDATER_TEST_CHILD=1 '" + copy.string() +
                    "' --gtest_filter=RestartTargetChild.* --gtest_brief=1 >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  // The exit status alone would not prove much, because a skipped test also ends with 0. The
  // script found in the copy shows that the replace took place.
  EXPECT_EQ(read_file(copy), "#!/bin/sh\nexit 0\n");
}

// ---- whole updates through the plug-ins --------------------------------------------

const std::string kNewProgram = "#!/bin/sh\necho 1.0.3\n" + std::string(200 * 1024, '#');

// What one harness is set up with. An endpoint, key or target left empty is filled in by
// Update::start; harness_for takes the values as they are.
struct Rig {
  std::string endpoint;
  std::string pubkey;
  fs::path target;
  std::chrono::milliseconds ready_limit{5000};
  std::vector<std::string> windows{"main"};
};

fw::Context context_for(const Rig& s) {
  fw::Context c;
  c.config.product_name = "Tavelo";
  // The running version that the offered ones are compared with, which makes 1.0.3 news and 1.0.2
  // not.
  c.config.version = "1.0.2";
  c.config.identifier = "com.example.updatertest";
  for (const auto& label : s.windows) {
    fw::WindowConfig w;
    w.label = label;
    c.config.windows.push_back(w);
  }
  c.config.plugins["updater"] = {{"endpoints", json::array({s.endpoint})}, {"pubkey", s.pubkey}};
  c.authority = tavelo::acl::authority();
  return c;
}

// The set-up function holds a reference to `s`, so the Rig has to outlive the harness.
// Update::start keeps its copy in setup_ for this, and a direct caller must declare the Rig before
// the harness.
std::unique_ptr<Harness> harness_for(const Rig& s) {
  fw::headless::Options o;
  o.context = context_for(s);
  o.timeout = std::chrono::milliseconds(20000);
  return std::make_unique<Harness>(
      [&s](fw::Builder& b) {
        b.plugin(std::make_unique<fw::plugins::Updater>(fw::plugins::UpdaterOptions{s.target}));
        b.plugin(std::make_unique<fw::plugins::Process>(fw::plugins::ProcessOptions{s.ready_limit}));
      },
      std::move(o));
}

class Update : public TempDir {
 protected:
  // Each test starts with an old program on disk and a properly signed 1.0.3 on offer, so it only
  // has to change the one thing it is about.
  void SetUp() override {
    target_ = dir_ / "tavelo";
    write_file(target_, "old program");
    ::chmod(target_.c_str(), 0755);
    serve(kNewProgram, signer_.signature_field(kNewProgram));
  }

  // Sets both replies anew. The signature travels in the manifest and not with the download, so
  // bytes and signature can be made to disagree.
  void serve(const std::string& bytes, const std::string& signature, const std::string& version = "1.0.3") {
    server_.on(kManifest, fakes::Reply::json(manifest(version, server_.url(kDownload), signature).dump()));
    server_.on(kDownload, fakes::Reply::bytes(bytes));
  }

  std::unique_ptr<Harness> start(Rig s = {}) {
    if (s.endpoint.empty()) s.endpoint = server_.url(kManifest);
    if (s.pubkey.empty()) s.pubkey = signer_.pubkey_setting();
    if (s.target.empty()) s.target = target_;
    // Kept in the fixture because the harness refers to it after this function's own parameter is
    // gone.
    setup_ = s;
    auto h = harness_for(setup_);
    EXPECT_FALSE(h->start_error()) << *h->start_error();
    return h;
  }

  // The timeout is in milliseconds and goes to the plug-in as part of the call.
  static fw::headless::Answer check(Harness& h, int timeout = 20000) {
    return h.invoke("main", "plugin:updater|check", {{"timeout", timeout}});
  }

  // Checks, then downloads and installs what was offered.
  static fw::headless::Answer install(Harness& h) {
    auto offer = check(h);
    EXPECT_TRUE(offer.ok) << offer.error;
    // With no offer there is no rid to install by, so the check's own answer goes back and the
    // caller sees its error.
    if (!offer.ok || offer.value.is_null()) return offer;
    return h.invoke("main", "plugin:updater|download_and_install", {{"rid", offer.value["rid"]}});
  }

  fakes::Signer signer_;
  fakes::UpdateServer server_;
  fs::path target_;
  Rig setup_;
};

TEST_F(Update, ASignedProgramInstallsWithProgressAndTheProgramRestarts) {
  auto h = start();
  auto offer = check(*h);
  ASSERT_TRUE(offer.ok) << offer.error;
  // Looks at the raw text, because the parsed value could not show that rid is written first.
  EXPECT_EQ(offer.text.substr(0, 7), "{\"rid\":");
  EXPECT_EQ(offer.value["currentVersion"], "1.0.2");
  EXPECT_EQ(offer.value["version"], "1.0.3");
  EXPECT_EQ(offer.value["body"], "修正錯誤");
  EXPECT_EQ(offer.value["date"], "2026-01-05T10:00:00Z");

  // Listening has to begin before the download, or the first events would have no listener.
  ASSERT_TRUE(h->invoke("main", "plugin:event|listen", {{"event", fw::updater::kProgressEvent}, {"handler", 1}}).ok);
  auto done = h->invoke("main", "plugin:updater|download_and_install", {{"rid", offer.value["rid"]}});
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(read_file(target_), kNewProgram);
  EXPECT_EQ(fs::status(target_).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);

  h->pump();
  auto events = h->received("main");
  // At least a start, one piece and a finish; this also guards front() and back() below.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().payload["event"], "Started");
  EXPECT_EQ(events.front().payload["data"]["contentLength"], kNewProgram.size());
  EXPECT_EQ(events.back().payload["event"], "Finished");
  size_t received = 0;
  // Takes everything between the first event and the last. The chunk lengths must add up to the
  // whole program, however many pieces it came in.
  for (size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].payload["event"], "Progress");
    EXPECT_EQ(events[i].payload["rid"], offer.value["rid"]);
    received += events[i].payload["data"]["chunkLength"].get<size_t>();
  }
  EXPECT_EQ(received, kNewProgram.size());

  // Installing does not ask for a restart by itself; the page does that with a separate call.
  EXPECT_FALSE(h->restart_requested());
  ASSERT_TRUE(h->invoke("main", "plugin:process|restart").ok);
  EXPECT_TRUE(h->pump_until([&] { return h->exit_code().has_value(); }));
  EXPECT_EQ(h->exit_code(), 0);
  EXPECT_TRUE(h->restart_requested());
}

TEST_F(Update, ADownloadOfUnknownLengthStartsWithoutOne) {
  fakes::Reply r = fakes::Reply::bytes(kNewProgram);
  // The server leaves out the length, and the Started event must then carry null and not 0 or a
  // guess.
  r.no_length = true;
  server_.on(kDownload, r);
  auto h = start();
  ASSERT_TRUE(h->invoke("main", "plugin:event|listen", {{"event", fw::updater::kProgressEvent}, {"handler", 1}}).ok);
  auto done = install(*h);
  ASSERT_TRUE(done.ok) << done.error;
  h->pump();
  auto events = h->received("main");
  ASSERT_FALSE(events.empty());
  EXPECT_TRUE(events.front().payload["data"]["contentLength"].is_null());
  EXPECT_EQ(read_file(target_), kNewProgram);
}

TEST_F(Update, AnythingButTheSignedProgramLeavesTheInstalledOneAlone) {
  std::string changed = kNewProgram;
  // Changes a single byte deep in the padding and keeps the length, so only the signature check
  // can notice it.
  changed[4096] ^= 0x20;
  fakes::Signer other;
  // One character of the signature line changed.
  std::string record = signer_.signature_record(kNewProgram);
  // The second line begins one past the newline, so this is its 50th character. The first ten
  // bytes of that line, algorithm and key id, take up only 14 characters, so the change falls
  // within the signature proper: the record still reads and still names the right key, but no
  // longer matches.
  size_t at = record.find('\n') + 50;
  // Picks B where an A stands and A otherwise, so the character changes whatever it was and
  // remains valid base64.
  record[at] = record[at] == 'A' ? 'B' : 'A';
  std::string garbled = ms::base64_encode(record);
  // The last two members have defaults, so only the rows about the download itself have to name
  // them.
  struct Case {
    const char* name;
    std::string bytes;
    std::string signature;
    std::string error;
    bool truncate = false;
    int status = 200;
  } cases[] = {
      {"one byte changed", changed, signer_.signature_field(kNewProgram), "更新檔的簽章不符，沒有安裝"},
      {"another key", kNewProgram, other.signature_field(kNewProgram), "更新檔的簽章不符，沒有安裝"},
      {"legacy signature", kNewProgram, signer_.signature_field(kNewProgram, true), "更新檔的簽章讀不懂，沒有安裝"},
      {"garbled signature", kNewProgram, garbled, "更新檔的簽章不符，沒有安裝"},
      {"not a signature", kNewProgram, ms::base64_encode("hello"), "更新檔的簽章讀不懂，沒有安裝"},
      {"truncated download", kNewProgram, signer_.signature_field(kNewProgram), "下載更新沒有完成，請再試一次", true},
      {"download missing", kNewProgram, signer_.signature_field(kNewProgram), "下載更新失敗（HTTP 404）", false, 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.bytes, c.signature);
    // Replaces the plain download that serve() has just set, to add the cut-off or the status. The
    // manifest stays as serve() made it, so the check succeeds and the failure comes from the
    // install.
    fakes::Reply r = fakes::Reply::bytes(c.bytes);
    r.truncate = c.truncate;
    r.status = c.status;
    server_.on(kDownload, r);
    auto h = start();
    auto done = install(*h);
    EXPECT_FALSE(done.ok);
    EXPECT_EQ(done.error, c.error);
    // The target is shared by all the rows, so it also has to be unharmed for the next one to mean
    // anything.
    EXPECT_EQ(read_file(target_), "old program");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "a temporary file stayed";
    EXPECT_FALSE(h->restart_requested());
  }
}

TEST_F(Update, AManifestOfferingNothingNewerAnswersNull) {
  for (const char* v : {"1.0.2", "1.0.1"}) {
    // The program and its signature are good, so the version alone is what holds the offer back.
    serve(kNewProgram, signer_.signature_field(kNewProgram), v);
    auto h = start();
    auto offer = check(*h);
    ASSERT_TRUE(offer.ok) << offer.error;
    EXPECT_TRUE(offer.value.is_null()) << v;
    // Nothing was offered, so nothing can be installed.
    auto done = h->invoke("main", "plugin:updater|download_and_install", {{"rid", 1}});
    EXPECT_EQ(done.error, "找不到這個更新，請重新檢查更新");
    EXPECT_EQ(read_file(target_), "old program");
    // The made-up rid was refused before any request for the program went out.
    EXPECT_EQ(server_.count(kDownload), 0u);
  }
}

TEST_F(Update, ChecksThatFailSayWhy) {
  // A second server that accepts the request and never replies, kept apart from the one the other
  // rows use.
  fakes::UpdateServer silent;
  silent.on(kManifest, fakes::Reply::hanging());
  // A row without a reply does not touch server_: its endpoint is either closed or silent. The
  // redirect row expects the 301 itself as the error, so the updater must not follow it.
  struct Case {
    const char* name;
    std::string endpoint;
    std::optional<fakes::Reply> reply;
    std::string error;
  } cases[] = {
      {"server error", server_.url(kManifest), fakes::Reply::json("{}", 500), "更新伺服器回應錯誤（HTTP 500）"},
      {"moved", server_.url(kManifest), fakes::Reply::moved("https://elsewhere.example.com/"),
       "更新伺服器回應錯誤（HTTP 301）"},
      {"not json", server_.url(kManifest), fakes::Reply::json("<html>"), "更新資訊的格式不對"},
      {"refused", fakes::closed_origin() + kManifest, std::nullopt, "連不上更新伺服器，請確認網路"},
      {"no answer", silent.url(kManifest), std::nullopt, "更新伺服器逾時沒有回應"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply) server_.on(kManifest, *c.reply);
    Rig rig;
    rig.endpoint = c.endpoint;
    auto h = start(rig);
    // Capturing starts after the harness is up, so only the check's own output is caught. It ends
    // before the expectations, so their failure messages are still printed.
    testing::internal::CaptureStderr();
    // The 300 ms are there for the silent server, which would otherwise hold the test for the full
    // default of 20 s.
    auto offer = check(*h, 300);
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(offer.ok);
    EXPECT_EQ(offer.error, c.error);
    // An offline machine (nothing listening, no answer) checks quietly.
    if (!c.reply) {
      EXPECT_EQ(log, "");
    }
  }
}

TEST_F(Update, AFolderTheLearnerCannotWriteFailsBeforeDownloading) {
  Rig rig;
  // The parent folder does not exist, so there is nowhere to put a new file, whatever user runs
  // the tests.
  rig.target = dir_ / "missing" / "tavelo";
  auto h = start(rig);
  auto done = install(*h);
  EXPECT_FALSE(done.ok);
  EXPECT_NE(done.error.find("無法寫入"), std::string::npos) << done.error;
  // The manifest was fetched but the program was not: the folder is tried before the download
  // starts.
  EXPECT_EQ(server_.count(kDownload), 0u);
}

TEST_F(Update, SettingsThatCannotBeTrustedStopTheBuild) {
  fakes::Signer s;
  struct Case {
    const char* name;
    std::string endpoint;
    std::string pubkey;
  } cases[] = {
      {"plain http elsewhere", "http://updates.example.com/latest.json", s.pubkey_setting()},
      {"key not base64", server_.url(kManifest), "not a key!"},
      {"key of the wrong shape", server_.url(kManifest), ms::base64_encode("untrusted comment: x\nRWQ=\n")},
  };
  for (const auto& c : cases) {
    Rig setup{c.endpoint, c.pubkey, target_};
    // Calls harness_for directly, because start() treats a start error as a failure. The third key
    // is good base64 around a record whose key line is far too short, so the key has to be parsed
    // at start and not only decoded.
    auto h = harness_for(setup);
    EXPECT_TRUE(h->start_error()) << c.name;
  }
}

// ---- waiting for the pages before a restart -------------------------------------------

class Restart : public Update {
 protected:
  // Opens two windows that both listen for the event sent before a restart. The default limit of
  // 20 s is long, so that in tests which look at the answers it is not the limit that brings the
  // restart about.
  std::unique_ptr<Harness> start_two(std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    Rig s;
    s.windows = {"main", "quick"};
    s.ready_limit = limit;
    auto h = start(s);
    for (const char* w : {"main", "quick"})
      EXPECT_TRUE(h->invoke(w, "plugin:event|listen", {{"event", fw::plugins::Process::kBeforeRestart}, {"handler", 7}}).ok);
    return h;
  }
  static void ready(Harness& h, const char* window, const json& payload) {
    // An ASSERT needs a function that returns void, and when it fails it leaves only this helper,
    // not the test that called it.
    ASSERT_TRUE(h.invoke(window, "plugin:event|emit", {{"event", fw::plugins::Process::kRestartReady},
                                                       {"payload", payload}}).ok);
  }
};

TEST_F(Restart, WaitsUntilEveryListeningWindowHasFlushed) {
  auto h = start_two();
  ASSERT_TRUE(h->invoke("main", "plugin:process|restart").ok);
  h->pump();
  for (const char* w : {"main", "quick"}) {
    auto got = h->received(w);
    ASSERT_EQ(got.size(), 1u) << w;
    EXPECT_EQ(got[0].event, fw::plugins::Process::kBeforeRestart);
  }
  // The payload names the round being waited for, and an answer has to send it back. Both windows
  // can use the copy taken from one of them.
  json id = h->received("quick")[0].payload;
  ready(*h, "main", id);
  ready(*h, "quick", {{"id", 99}});  // an answer to some other round counts for nothing
  h->pump();
  // One window has answered properly and the other only for a different round, so the program must
  // still be waiting.
  EXPECT_FALSE(h->exit_code());
  ready(*h, "quick", id);
  EXPECT_TRUE(h->pump_until([&] { return h->exit_code().has_value(); }));
  EXPECT_TRUE(h->restart_requested());
}

TEST_F(Restart, AWindowThatNeverAnswersDelaysOnlyUpToTheLimit) {
  // Only main answers below, so it is this limit of 100 ms that lets the restart go ahead without
  // the other window.
  auto h = start_two(std::chrono::milliseconds(100));
  ASSERT_TRUE(h->invoke("main", "plugin:process|restart").ok);
  h->pump();
  ready(*h, "main", h->received("main")[0].payload);
  EXPECT_TRUE(h->pump_until([&] { return h->exit_code().has_value(); }));
  EXPECT_TRUE(h->restart_requested());
}

TEST_F(Restart, AWindowThatClosesIsNotWaitedFor) {
  auto h = start_two();
  ASSERT_TRUE(h->invoke("main", "plugin:process|restart").ok);
  h->pump();
  ready(*h, "main", h->received("main")[0].payload);
  // The window goes without having answered. The limit here is the long one, so the exit has to
  // come from no longer counting that window.
  h->request_close("quick");
  EXPECT_TRUE(h->pump_until([&] { return h->exit_code().has_value(); }));
  EXPECT_TRUE(h->restart_requested());
}

TEST_F(Restart, WithoutListeningPagesTheRestartIsImmediate) {
  // The window is open but has not asked for the event, so there is nobody to wait for.
  auto h = start();
  ASSERT_TRUE(h->invoke("main", "plugin:process|restart").ok);
  EXPECT_TRUE(h->pump_until([&] { return h->exit_code().has_value(); }));
  EXPECT_TRUE(h->restart_requested());
  // The event goes only to pages that listen for it, and this one got nothing.
  EXPECT_TRUE(h->received("main").empty());
}

}  // namespace
