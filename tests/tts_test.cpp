/*
 * Checks the speech code in two layers: tables of inputs and wanted results for the helper
 * functions, then whole calls of tts_speak against a fake service. In the second layer, settings()
 * writes secrets.json and loads a fresh state from it, and speak() passes that state and the
 * test's cache folder to tts_speak. A reply has to be scripted on the fake before the call that
 * needs it. The tests then compare four things: the returned bytes or error, the requests the fake
 * saw, the ledger's row of calls, and the files in the cache.
 */
#include "tts.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "fakes/fake_server.hpp"
#include "fakes/gemini.hpp"
#include "fakes/ledger.hpp"
#include "testing/temp_dir.hpp"
#include "wav.hpp"

namespace {

namespace fs = std::filesystem;
using fakes::b64;
using fakes::FakeSpeechService;
using Reply = fakes::FakeSpeechService::Reply;
using nlohmann::json;

// The rate sits at byte 24 of a plain WAV header: 12 bytes of RIFF and WAVE, 8 of chunk name and
// size, then 2 each for format and channels. The copy takes the host's byte order, so it reads
// right on little-endian machines, and the caller must pass at least 28 bytes.
std::uint32_t rate_of(const std::string& wav) {
  std::uint32_t v;
  std::memcpy(&v, wav.data() + 24, 4);
  return v;
}

using testing_files::read_file;

// An id has to match in full. Another case, a trailing space, a missing or extra part, or one
// unknown word among the parts gives no preset at all, not a nearest match or a default voice.
TEST(TtsPreset, SpeakerIds) {
  const std::string role_f_std =
      "A friendly Japanese woman in an everyday conversation, speaking natural standard Japanese. Relaxed, lively and "
      "natural, at a normal speaking pace.";
  const std::string senior =
      "an elderly Japanese woman in her seventies or eighties, with an aged voice, speaking a soft, unhurried Kyoto "
      "accent and intonation slowly, with relaxed pauses. The delivery is calm and measured.";
  const std::string kansai_man =
      "a Japanese man in his thirties to fifties, speaking a natural Osaka Kansai accent and intonation quickly, like "
      "a busy native speaker. The delivery is lively and talkative.";
  struct Case {
    const char* id;
    std::optional<tts::Preset> want;
  } cases[] = {
      {"narrator", tts::Preset{"Kore", "Calm, clear standard Japanese (hyōjungo). Even pace, warm and natural."}},
      {"slow", tts::Preset{"Kore", "Slow and very clear for a learner of Japanese, with small pauses between phrases. "
                                   "Standard Japanese."}},
      {"role-f-std", tts::Preset{"Aoede", role_f_std}},
      {"p-f-senior-kyoto-slow-calm-Gacrux", tts::Preset{"Gacrux", senior}},
      {"p-m-adult-kansai-fast-lively-Puck", tts::Preset{"Puck", kansai_man}},
      {"Narrator", std::nullopt},
      {"narrator ", std::nullopt},
      {"role-f", std::nullopt},
      {"role-f-std-x", std::nullopt},
      {"role-f-standard", std::nullopt},
      {"role-x-std", std::nullopt},
      {"role-ff-std", std::nullopt},
      {"p-m-adult-kansai-fast-lively-Bob", std::nullopt},
      {"p-m-adult-kansai-fast-lively-Puck-x", std::nullopt},
      {"p-m-adult-osaka-fast-lively-Puck", std::nullopt},
      {"p-m-teen-kansai-fast-lively-Puck", std::nullopt},
      {"p-m-adult-kansai-rapid-lively-Puck", std::nullopt},
      {"p-m-adult-kansai-fast-angry-Puck", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(tts::preset(c.id), c.want) << c.id;
  // Checked with ASSERT first, because the lines below dereference the optional.
  auto m = tts::preset("role-m-kansai");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->voice, "Puck");
  EXPECT_TRUE(m->style.starts_with("A friendly Japanese man in an everyday conversation, speaking a natural Osaka"));
  // This is the same phrase that stands inside `senior` above; the standard accent has no phrase
  // to give.
  EXPECT_EQ(tts::accent("kyoto"), "a soft, unhurried Kyoto accent and intonation");
  EXPECT_FALSE(tts::accent("standard"));
}

// A rate that is missing, not a number or too big for 32 bits falls back to 24000. The parameter
// name must match whole, so samplerate=8000 does not count, and a bad value does not end the
// search: rate=abc;rate=8000 gives 8000. A rate of 0 comes through as 0 and is only refused later,
// when the audio is wrapped for a reply.
TEST(TtsHelpers, RatesWrappingAndNames) {
  struct Case {
    const char* mime;
    std::uint32_t rate;
  } cases[] = {
      {"audio/L16;codec=pcm;rate=24000", 24000}, {"audio/L16; rate=16000", 16000}, {"audio/L16", 24000},
      {"", 24000}, {"audio/L16;rate=abc;rate=8000", 8000}, {"audio/L16;rate=99999999999", 24000},
      {"audio/L16;rate=", 24000}, {"audio/L16;rate=0", 0}, {"audio/L16;samplerate=8000", 24000},
  };
  for (const auto& c : cases) EXPECT_EQ(tts::sample_rate(c.mime), c.rate) << c.mime;

  std::string w = tts::wrap_pcm(std::string("\x01\x02\x03\x04", 4), 16000);
  EXPECT_EQ(w, wav::header(16000, 4) + std::string("\x01\x02\x03\x04", 4));
  // The length is given because the first byte is zero; built from the bare literal, the string
  // would be empty.
  EXPECT_EQ(tts::hex(std::string("\x00\x0f\xab\xff", 4)), "000fabff");
  // Written out as a literal so that a change in how the key is made shows here. Cached files are
  // named by it, so after such a change the ones already stored would no longer be found.
  EXPECT_EQ(tts::cache_key("gemini-3.8-flash-tts", "Kore",
                           "Calm, clear standard Japanese (hyōjungo). Even pace, warm and natural.", "こんにちは"),
            "30b3d4294b7cace703cf3144ce05a20ab69932a88bdaa51568b48673b7b78ca0");
  EXPECT_EQ(tts::prompt("STYLE", "猫"),
            "# AUDIO PROFILE\nSTYLE\n\n## DIRECTOR'S NOTES\nOnly the transcript below is spoken. Never read these notes "
            "aloud.\n\n#### TRANSCRIPT\n猫");
}

// The fake service, a settings file and a cache folder.
class TtsSpeak : public testing::Test {
 protected:
  TtsSpeak() { settings({{"aiStudioKey", "AIzaTEST"}}); }
  // Replaces the whole file, so a field left out of a later call is gone, not kept from the one
  // before.
  void settings(const json& fields) {
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before load reads it.
    std::ofstream(root_ / "secrets.json", std::ios::trunc) << fields.dump();
    state_ = std::make_unique<config::ConfigState>(config::ConfigState::load(root_ / "secrets.json"));
  }
  tavelo::Result<std::string> speak(const std::string& text, const std::string& speaker = "narrator") {
    return tts::tts_speak(tavelo::Result<fs::path>(cache()), *state_, text, speaker);
  }
  fs::path cache() const { return root_ / "cache"; }
  // Works out the path a line should be cached under. The text goes into the key as given, so pass
  // it already trimmed, and the speaker must be a known one because the preset is dereferenced
  // unchecked.
  fs::path file_for(const std::string& text, const std::string& model = "gemini-3.8-flash-tts",
                    const std::string& speaker = "narrator") const {
    auto p = tts::preset(speaker);
    return cache() / "tts" / (tts::cache_key(model, p->voice, p->style, text) + ".wav");
  }
  // Counts whatever regular files are there, so a leftover temporary file would show up too. The
  // folder may not exist yet, and iterating over a missing one would throw.
  std::size_t files_in_cache() const {
    std::size_t n = 0;
    if (!fs::exists(cache() / "tts")) return 0;
    for (const auto& e : fs::directory_iterator(cache() / "tts")) n += e.is_regular_file();
    return n;
  }
  const std::string& model() const { return model_; }
  static Reply pcm(const std::string& bytes, const std::string& mime = "audio/L16;codec=pcm;rate=24000") {
    return Reply::json(FakeSpeechService::audio_reply(b64(bytes), mime));
  }

  // The order of these members matters: the two variables below take their value from this server,
  // and root_ further down copies its path from tmp_.
  FakeSpeechService gemini;
  fakes::ScopedEnv studio{"TAVELO_AISTUDIO_URL", gemini.origin()};
  fakes::ScopedEnv vertex{"TAVELO_VERTEX_URL", gemini.origin()};
  fakes::LedgerDelta ledger;
  testing_files::TempDir tmp_{"tts"};
  fs::path root_ = tmp_.path();
  std::unique_ptr<config::ConfigState> state_;
  std::string model_ = "gemini-3.8-flash-tts";
};

TEST_F(TtsSpeak, SynthesisesOnceThenReadsTheCache) {
  const std::string audio(4800, '\x10');
  gemini.on(model(), pcm(audio));
  // The spaces around the text, the wide U+3000 included, are dropped before the prompt and the
  // key are made. That is why the bare text further down finds the same file.
  auto first = speak("  こんにちは\u3000");
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, tts::wrap_pcm(audio, 24000));

  auto seen = gemini.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].key, "AIzaTEST");
  EXPECT_EQ(seen[0].body["contents"][0]["parts"][0]["text"],
            tts::prompt(tts::preset("narrator")->style, "こんにちは"));
  EXPECT_EQ(seen[0].body["generationConfig"],
            json({{"responseModalities", {"AUDIO"}},
                  {"speechConfig", {{"voiceConfig", {{"prebuiltVoiceConfig", {{"voiceName", "Kore"}}}}}}}}));
  EXPECT_EQ(ledger.row("aistudio", "tts").calls, 1);

  // The file is named by the key of model, voice, style and trimmed text.
  EXPECT_EQ(read_file(file_for("こんにちは")), *first);
  EXPECT_EQ(file_for("こんにちは").filename(), "30b3d4294b7cace703cf3144ce05a20ab69932a88bdaa51568b48673b7b78ca0.wav");
  EXPECT_EQ(files_in_cache(), 1u);  // no temporary file left behind
  struct stat st{};
  ASSERT_EQ(::stat((cache() / "tts").c_str(), &st), 0);
  // The cache folder is open to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto second = speak("こんにちは");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(gemini.seen().size(), 1u);  // served from the cache

  // Without a key the cached line still plays.
  settings(json::object());
  EXPECT_TRUE(speak("こんにちは").ok());
  // A line not yet cached needs the service, and only then does the missing key matter. Together
  // with the line above, this shows that the cache is looked up before the key.
  EXPECT_EQ(speak("さようなら").error(), "尚未設定 AI Studio 金鑰");

  // Another model is another file.
  settings({{"aiStudioKey", "AIzaTEST"}, {"ttsModel", "gemini-9-tts"}});
  gemini.on("gemini-9-tts", pcm(audio));
  ASSERT_TRUE(speak("こんにちは").ok());
  EXPECT_EQ(gemini.models().back(), "gemini-9-tts");
  EXPECT_TRUE(fs::exists(file_for("こんにちは", "gemini-9-tts")));
}

TEST_F(TtsSpeak, AudioShapes) {
  const std::string riff = tts::wrap_pcm(std::string(100, '\x05'), 22050);
  // The three replies are used up in this order, one for each speak() below. The lines differ in
  // text and speaker, so none of them is answered from the cache.
  gemini.then(model(), Reply::json(FakeSpeechService::audio_reply(b64(riff), "audio/wav")));
  gemini.then(model(), pcm(std::string(320, '\x01'), "audio/L16;codec=pcm;rate=16000"));
  gemini.then(model(), pcm(std::string(320, '\x01'), "audio/L16"));

  auto a = speak("一", "role-f-std");
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ(*a, riff);  // a WAV reply is kept as it came
  auto b = speak("二", "role-m-kyoto");
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(rate_of(*b), 16000u);
  auto c = speak("三", "p-f-young-std-normal-warm-Leda");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(rate_of(*c), 24000u);
  auto voices = gemini.seen();
  ASSERT_EQ(voices.size(), 3u);
  EXPECT_EQ(voices[1].body["generationConfig"]["speechConfig"]["voiceConfig"]["prebuiltVoiceConfig"]["voiceName"],
            "Puck");
  EXPECT_EQ(voices[2].body["generationConfig"]["speechConfig"]["voiceConfig"]["prebuiltVoiceConfig"]["voiceName"],
            "Leda");
}

TEST_F(TtsSpeak, RefusalsBeforeAnyRequest) {
  gemini.on(model(), pcm(std::string(480, '\x02')));
  // Each of these characters takes three bytes in UTF-8, so 400 of them are 1200 bytes. The limit
  // counts characters: 401 are refused and 400 pass.
  std::string four_hundred;
  for (int i = 0; i < 400; ++i) four_hundred += "あ";
  EXPECT_EQ(speak("   \u3000").error(), "沒有要朗讀的文字");
  EXPECT_EQ(speak(four_hundred + "い").error(), "一次最多朗讀 400 個字");
  EXPECT_EQ(speak("猫", "Narrator").error(), "未知的說話者");
  EXPECT_EQ(speak("猫", "role-f").error(), "未知的說話者");
  auto no_dir = tts::tts_speak(tavelo::Result<fs::path>(tavelo::err("no home folder")), *state_, "猫", "narrator");
  EXPECT_EQ(no_dir.error(), "no home folder");
  // The fake had a good reply ready all along, so each refusal above came before a request was
  // made.
  EXPECT_TRUE(gemini.seen().empty());
  // The spaces would make it 402 characters; it passes because trimming comes before counting.
  EXPECT_TRUE(speak(" " + four_hundred + " ").ok());
  EXPECT_EQ(gemini.seen().size(), 1u);
}

TEST_F(TtsSpeak, BadRepliesAreFailuresAndNeverCached) {
  // Puts the given parts into an otherwise well-formed reply with one candidate.
  auto parts = [](json p) { return Reply::json({{"candidates", {{{"content", {{"parts", p}}}}}}}); };
  struct Case {
    const char* name;
    Reply reply;
    std::string want;
  } cases[] = {
      {"no candidates", Reply::json(json::object()), "AI Studio 沒有回傳語音"},
      {"text only", parts(json::array({{{"text", "I can't"}}})), "AI Studio 沒有回傳語音"},
      {"not base64", parts(json::array({{{"inlineData", {{"data", "%%%"}, {"mimeType", "audio/L16"}}}}})),
       "AI Studio 回傳的語音無法解碼"},
      {"empty audio", parts(json::array({{{"inlineData", {{"data", ""}, {"mimeType", "audio/L16"}}}}})),
       "AI Studio 沒有回傳語音"},
      {"no data", parts(json::array({{{"inlineData", {{"mimeType", "audio/L16"}}}}})), "AI Studio 沒有回傳語音"},
      {"rate 0", pcm(std::string(64, '\x01'), "audio/L16;rate=0"), "AI Studio 回傳的語音無法解碼"},
      {"broken WAV", pcm("RIFF" + std::string(20, '\0')), "AI Studio 回傳的語音無法解碼"},
      {"quota", Reply::error(429, "Resource exhausted"), "AI Studio 請求太頻繁或額度用完（HTTP 429）：Resource exhausted"},
  };
  // The case's name is part of the text, which gives each case its own cache key. The broken WAV
  // is labelled audio/L16 but starts with RIFF, so it is judged by its bytes; at 24 bytes it is
  // too short for a header.
  for (auto& c : cases) {
    gemini.then(model(), c.reply);
    auto r = speak(std::string("猫 ") + c.name);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error(), c.want) << c.name;
  }
  EXPECT_EQ(files_in_cache(), 0u);
  // A failed request is metered as well: eight cases, eight calls, the HTTP 429 among them.
  EXPECT_EQ(ledger.row("aistudio", "tts").calls, static_cast<std::int64_t>(std::size(cases)));
}

TEST_F(TtsSpeak, BrokenCacheFileIsFetchedAgain) {
  const std::string audio(960, '\x07');
  gemini.on(model(), pcm(audio));
  // No line has been spoken yet, so the folder has to be made by hand before the bad file can be
  // put there.
  fs::create_directories(file_for("犬").parent_path());
  std::ofstream(file_for("犬"), std::ios::binary) << "RIFF garbage";
  auto r = speak("犬");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, tts::wrap_pcm(audio, 24000));
  EXPECT_EQ(gemini.seen().size(), 1u);
  // The bad file has been overwritten with the fetched audio, not just passed over.
  EXPECT_EQ(read_file(file_for("犬")), *r);
}

TEST_F(TtsSpeak, VertexIsLabelledAndMetered) {
  settings({{"voiceProvider", "vertex"}, {"vertexApiKey", "VKEY"}, {"vertexProject", "proj-1"}});
  // A reply without audio is enough here, since the error text, the request and the ledger row
  // each name the provider anyway.
  gemini.on(model(), Reply::json({{"candidates", json::array()}}));
  auto r = speak("鳥");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Vertex 沒有回傳語音");
  ASSERT_EQ(gemini.seen().size(), 1u);
  EXPECT_EQ(gemini.seen()[0].access, "vertex");
  EXPECT_EQ(gemini.seen()[0].project, "proj-1");
  EXPECT_EQ(ledger.row("vertex", "tts").calls, 1);

  // A hand-edited model name that would leave its path segment is refused.
  settings({{"aiStudioKey", "AIzaTEST"}, {"ttsModel", "../x"}});
  EXPECT_EQ(speak("鳥").error(), "語音模型名稱格式不對");
  // Still the one request from before: the model name was refused before anything was sent.
  EXPECT_EQ(gemini.seen().size(), 1u);
}

}  // namespace
