/*
 * Turns a line of Japanese text and a speaker id into the bytes of a WAV file, answering from a
 * disk cache where it can. tts_speak cleans and checks the text, and preset expands the id into a
 * voice name and a style sentence. Those two, the model and the text are hashed by cache_key into
 * the file name. On a miss, prompt joins style and text, synthesize sends them to the configured
 * endpoint and decodes the Base64 audio, and store saves the result. Bad input and failed requests
 * come back as error results, while a failed cache write only costs a new request next time.
 */
#include "tts.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

#include "http.hpp"
#include "json_path.hpp"
#include "secret_file.hpp"
#include "speech_text.hpp"
#include "wav.hpp"

namespace tts {

using tavelo::err;
using Json = nlohmann::json;

namespace {

// Matched exactly, case included, against the last part of a "p-" id. No name may contain a
// hyphen, because preset splits the id on hyphens. Keep the array size equal to the number of
// names: a spare slot would be an empty string, and an id ending in "-" would then pass as known.
constexpr std::array<std::string_view, 30> voices = {
    "Achernar", "Achird",    "Algenib",   "Algieba",  "Alnilam",    "Aoede",     "Autonoe",   "Callirrhoe",
    "Charon",   "Despina",   "Enceladus", "Erinome",  "Fenrir",     "Gacrux",    "Iapetus",   "Kore",
    "Laomedeia", "Leda",     "Orus",      "Puck",     "Pulcherrima", "Rasalgethi", "Sadachbia", "Sadaltager",
    "Schedar",  "Sulafat",   "Umbriel",   "Vindemiatrix", "Zephyr", "Zubenelgenubi"};

// Opens the style sentence in preset and is followed by ", speaking", so each phrase must read as
// a person. The wording is part of the cache key: rewording a phrase means lines in that style are
// synthesised again.
std::optional<std::string_view> age_phrase(std::string_view band, bool man) {
  if (band == "senior")
    return man ? "an elderly Japanese man in his seventies, with an aged voice"
               : "an elderly Japanese woman in her seventies or eighties, with an aged voice";
  if (band == "adult") return man ? "a Japanese man in his thirties to fifties" : "a Japanese woman in her thirties to fifties";
  if (band == "young") return man ? "a young Japanese man around twenty" : "a young Japanese woman around twenty";
  if (band == "child")
    return man ? "a Japanese boy of about nine, with a bright child's voice"
               : "a Japanese girl of about nine, with a bright child's voice";
  return std::nullopt;
}

// Follows the accent phrase after a single space, so it has to read on as an adverb: "... accent
// and intonation slowly, with relaxed pauses".
std::optional<std::string_view> pace_phrase(std::string_view pace) {
  if (pace == "slow") return "slowly, with relaxed pauses";
  if (pace == "normal") return "at a natural pace";
  if (pace == "fast") return "quickly, like a busy native speaker";
  return std::nullopt;
}

// Completes "The delivery is ...", so each phrase is a bare description without a full stop.
std::optional<std::string_view> tone_phrase(std::string_view tone) {
  if (tone == "warm") return "warm and kind";
  if (tone == "calm") return "calm and measured";
  if (tone == "bright") return "bright and cheerful";
  if (tone == "gentle") return "soft and gentle";
  if (tone == "lively") return "lively and talkative";
  if (tone == "formal") return "polite and formal";
  if (tone == "brisk") return "brisk and businesslike";
  if (tone == "gruff") return "gruff and terse";
  return std::nullopt;
}

// Keeps empty pieces: "a--b" gives "a", "" and "b", and an empty input gives one empty piece.
// preset relies on this, since a doubled hyphen changes the count or leaves an unknown word. The
// pieces are views into `s`, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (;;) {
    std::size_t next = s.find(sep, at);
    out.push_back(s.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return out;
    at = next + 1;
  }
}

// Standard Base64 with padding; nothing for anything else.
std::optional<std::string> unbase64(std::string_view in) {
  // The six-bit value of a Base64 character, or -1. '=' also gives -1, so padding has to be
  // handled before this is called.
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  // An empty input passes this test and decodes to an empty string; synthesize then reports it as
  // a missing voice, not as a decoding error.
  if (in.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(in.size() / 4 * 3);
  for (std::size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = in[i + k];
      // '=' counts as padding only in the last two places of the final group. Anywhere else it
      // reaches value() and the whole input is refused.
      if (c == '=' && last && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      v[k] = value(c);
      if (v[k] < 0) return std::nullopt;
    }
    // Four six-bit values make three bytes. "TWFu" gives 19, 22, 5, 46, so n is 0x4D616E, the
    // bytes "Man". "TQ==" gives 19, 16, 0, 0 with pad 2, so n is 0x4D0000 and only the first byte,
    // "M", is kept.
    std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out.push_back(static_cast<char>((n >> 16) & 0xFF));
    if (pad < 2) out.push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) out.push_back(static_cast<char>(n & 0xFF));
  }
  return out;
}

// A file that is missing or can't be opened gives nothing, which tts_speak treats as a cache miss.
std::optional<std::string> read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Written beside the target and renamed over it, so a reader never meets a
// half-written file. Failures are only printed: the line is synthesised again
// next time.
void store(const std::filesystem::path& target, const std::string& bytes) {
  std::filesystem::path dir = target.parent_path();
  if (auto made = secret_file::make_private_dirs(dir); !made) {
    std::fprintf(stderr, "tts: cache folder unavailable: %s\n", made.error().c_str());
    return;
  }
  // The temporary file sits in the target's own folder because rename can't cross filesystems.
  // mkstemp needs the six X's at the very end and overwrites them in place, so `temp` then holds
  // the real name for the rename or unlink.
  std::string temp = (dir / (target.filename().string() + ".XXXXXX")).string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    std::fprintf(stderr, "tts: cache not written: %s\n", secret_file::os_text(errno).c_str());
    return;
  }
  std::size_t off = 0;
  bool ok = true;
  // write may take fewer bytes than asked, so the loop goes on from `off`. A call interrupted by a
  // signal is simply repeated.
  while (off < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    off += static_cast<std::size_t>(n);
  }
  // Kept now because close may overwrite errno before the message is printed.
  int saved = errno;
  // A delayed write error may first show up at close, so a failed close also stops the rename. If
  // writing had already failed, that earlier error is the one reported.
  if (::close(fd) != 0 && ok) {
    ok = false;
    saved = errno;
  }
  if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
    ok = false;
    saved = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    std::fprintf(stderr, "tts: cache not written: %s\n", secret_file::os_text(saved).c_str());
  }
}

}  // namespace

// Shared by the "p-" and "role-" ids. Each phrase follows the word "speaking" in the style
// sentence.
std::optional<std::string_view> accent(std::string_view dialect) {
  if (dialect == "std") return "natural standard Japanese";
  if (dialect == "kyoto") return "a soft, unhurried Kyoto accent and intonation";
  if (dialect == "kansai") return "a natural Osaka Kansai accent and intonation";
  return std::nullopt;
}

// Every part of an id must be known, or the whole id is refused; there is no fallback voice. For
// "p-f-adult-std-slow-warm-Kore" the voice is Kore and the style reads "a Japanese woman in her
// thirties to fifties, speaking natural standard Japanese slowly, with relaxed pauses. The
// delivery is warm and kind."
std::optional<Preset> preset(std::string_view speaker) {
  if (speaker == "narrator")
    return Preset{"Kore", "Calm, clear standard Japanese (hyōjungo). Even pace, warm and natural."};
  if (speaker == "slow")
    return Preset{"Kore",
                  "Slow and very clear for a learner of Japanese, with small pauses between phrases. Standard Japanese."};
  if (speaker.starts_with("p-")) {
    auto parts = split(speaker, '-');
    // Seven parts, counting the leading "p". The size is tested first so that the indexing here
    // and below stays in range.
    if (parts.size() != 7 || (parts[1] != "f" && parts[1] != "m")) return std::nullopt;
    const bool man = parts[1] == "m";
    auto age = age_phrase(parts[2], man);
    auto dialect = accent(parts[3]);
    auto pace = pace_phrase(parts[4]);
    auto tone = tone_phrase(parts[5]);
    bool known = std::find(voices.begin(), voices.end(), parts[6]) != voices.end();
    if (!age || !dialect || !pace || !tone || !known) return std::nullopt;
    std::string style = std::string(*age) + ", speaking " + std::string(*dialect) + " " + std::string(*pace) +
                        ". The delivery is " + std::string(*tone) + ".";
    return Preset{std::string(parts[6]), std::move(style)};
  }
  if (speaker.starts_with("role-")) {
    // The prefix is cut off first, leaving two parts: "role-m-kansai" becomes "m" and "kansai",
    // spoken by Puck.
    auto parts = split(speaker.substr(5), '-');
    if (parts.size() != 2 || (parts[0] != "f" && parts[0] != "m")) return std::nullopt;
    auto dialect = accent(parts[1]);
    if (!dialect) return std::nullopt;
    const bool man = parts[0] == "m";
    std::string style = std::string("A friendly Japanese ") + (man ? "man" : "woman") +
                        " in an everyday conversation, speaking " + std::string(*dialect) +
                        ". Relaxed, lively and natural, at a normal speaking pace.";
    return Preset{man ? "Puck" : "Aoede", std::move(style)};
  }
  return std::nullopt;
}

// Takes the first usable "rate=" piece and passes over malformed ones. "audio/L16; rate=16000"
// splits into "audio/L16" and " rate=16000"; trimming removes the space and the result is 16000.
// "rate=0" is returned as 0, which synthesize refuses.
std::uint32_t sample_rate(std::string_view mime) {
  for (std::string_view piece : split(mime, ';')) {
    std::string p = speech_text::trim(piece);
    if (!p.starts_with("rate=")) continue;
    std::string_view digits = std::string_view(p).substr(5);
    // Ten digits are enough for the largest 32-bit value, 4294967295, and keep `n` far from
    // overflowing 64 bits. The range itself is checked after the loop.
    if (digits.empty() || digits.size() > 10) continue;
    std::uint64_t n = 0;
    bool ok = true;
    for (char c : digits) {
      if (c < '0' || c > '9') {
        ok = false;
        break;
      }
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ok && n <= 0xFFFFFFFFull) return static_cast<std::uint32_t>(n);
  }
  return 24000;
}

std::string wrap_pcm(std::string_view pcm, std::uint32_t rate) {
  std::string out = wav::header(rate, static_cast<std::uint32_t>(pcm.size()));
  out.append(pcm);
  return out;
}

// The loop variable must be unsigned: with a signed char, a byte such as 0xAF would be negative
// and index outside `digits`. Here it gives "af".
std::string hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0x0F]);
  }
  return out;
}

// SHA-256 over the four values joined by "|", written as 64 hex digits. Changing the model, voice,
// style or text therefore leads to a different cache file, and stale audio needs no explicit
// invalidation.
std::string cache_key(std::string_view model, std::string_view voice, std::string_view style, std::string_view text) {
  std::string material;
  material.reserve(model.size() + voice.size() + style.size() + text.size() + 3);
  material.append(model).append("|").append(voice).append("|").append(style).append("|").append(text);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(material.data(), material.size(), md, &len, EVP_sha256(), nullptr) != 1) return {};
  return hex(std::string_view(reinterpret_cast<const char*>(md), len));
}

// The transcript goes last, after the notes that must stay unspoken. These headings are not part
// of cache_key, so lines already cached keep their old audio when the wording here changes.
std::string prompt(std::string_view style, std::string_view text) {
  std::string p = "# AUDIO PROFILE\n";
  p.append(style);
  p.append("\n\n## DIRECTOR'S NOTES\nOnly the transcript below is spoken. Never read these notes aloud.\n\n#### TRANSCRIPT\n");
  p.append(text);
  return p;
}

// Makes one request and doesn't touch the cache. Errors from the reply checks start with the
// service's label, so the user can tell which of the two endpoints answered.
tavelo::Result<std::string> synthesize(const config::Endpoint& ep, std::string_view voice, std::string_view prompt_text) {
  const std::string label = ep.ai_studio ? "AI Studio" : "Vertex";
  // Json::array is spelled out for "contents" and "parts" because nlohmann::json turns a brace
  // list made only of string-keyed pairs into an object.
  Json body = {
      {"contents", Json::array({{{"role", "user"}, {"parts", Json::array({{{"text", prompt_text}}})}}})},
      {"generationConfig",
       {{"responseModalities", {"AUDIO"}},
        {"speechConfig", {{"voiceConfig", {{"prebuiltVoiceConfig", {{"voiceName", voice}}}}}}}}}};
  http::Request req = http::post(http::client(), ep.url);
  req.header("x-goog-api-key", ep.key, true).json(body);
  auto reply = http::tracked(label, ep.ai_studio ? "aistudio" : "vertex", "tts", std::move(req));
  if (!reply) return err(reply.error());

  const std::string no_voice = label + " 沒有回傳語音";
  const std::string undecodable = label + " 回傳的語音無法解碼";
  const Json* parts = jpath::find(*reply, "/candidates/0/content/parts");
  if (parts == nullptr || !parts->is_array()) return err(no_voice);
  const Json* inline_data = nullptr;
  // The first part carrying inlineData wins, so text parts ahead of the audio are passed over.
  for (const Json& part : *parts) {
    if (part.is_object() && part.contains("inlineData")) {
      inline_data = &part["inlineData"];
      break;
    }
  }
  if (inline_data == nullptr) return err(no_voice);

  // Both stay empty when the field is absent or not a string. Empty data ends as the "no voice"
  // error below, and an empty MIME type gives the default rate.
  std::string data;
  std::string mime;
  if (inline_data->is_object()) {
    if (auto d = inline_data->find("data"); d != inline_data->end() && d->is_string()) data = d->get<std::string>();
    if (auto m = inline_data->find("mimeType"); m != inline_data->end() && m->is_string()) mime = m->get<std::string>();
  }
  auto decoded = unbase64(data);
  if (!decoded) return err(undecodable);
  // An empty answer would be a silent file, cached and played as if it spoke.
  if (decoded->empty()) return err(no_voice);
  // Audio that already has a RIFF header is returned as it came, once wav::readable accepts it.
  // Anything else is taken as raw samples and gets a header with the rate from the MIME type.
  if (decoded->size() >= 4 && decoded->compare(0, 4, "RIFF") == 0) {
    if (!wav::readable(*decoded)) return err(undecodable);
    return std::move(*decoded);
  }
  const std::uint32_t rate = sample_rate(mime);
  if (rate == 0) return err(undecodable);
  return wrap_pcm(*decoded, rate);
}

// A missing cache folder is handed on as an error, not returned here, so the other overload can
// report bad text or an unknown speaker first.
tavelo::Result<std::string> tts_speak(const fw::AppHandle& app, config::ConfigState& config, const std::string& text,
                                      const std::string& speaker) {
  auto dir = app.app_cache_dir();
  tavelo::Result<std::filesystem::path> cache = dir ? tavelo::Result<std::filesystem::path>(*dir) : err(dir.error());
  return tts_speak(cache, config, text, speaker);
}

tavelo::Result<std::string> tts_speak(const tavelo::Result<std::filesystem::path>& cache_dir,
                                      config::ConfigState& config, const std::string& text,
                                      const std::string& speaker) {
  try {
    // Cleaned before the length check and the hashing, so the same line with extra blanks around
    // it shares one cache file.
    const std::string line = speech_text::trim(speech_text::valid_utf8(text));
    if (line.empty()) return err("沒有要朗讀的文字");
    if (speech_text::length(line) > max_chars) return err("一次最多朗讀 " + std::to_string(max_chars) + " 個字");
    auto voice = preset(speaker);
    if (!voice) return err("未知的說話者");

    const config::Config settings = config.get();
    // The default is filled in before hashing, so an empty setting and the default model named
    // explicitly share the same files.
    const std::string model =
        settings.ttsModel.empty() ? std::string(config::default_tts_model) : settings.ttsModel;
    const std::string key = cache_key(model, voice->voice, voice->style, line);
    if (!cache_dir) return err(cache_dir.error());
    const std::filesystem::path file = *cache_dir / "tts" / (key + ".wav");

    // The cache is read before the endpoint is worked out, so a line already stored plays even
    // when settings.gemini would give an error.
    if (auto cached = read_file(file)) {
      if (wav::readable(*cached)) return std::move(*cached);
      // A broken file would be answered forever: drop it and speak again.
      std::error_code ec;
      // The error_code form doesn't throw. If removal fails, the rename in store can still replace
      // the file.
      std::filesystem::remove(file, ec);
    }

    auto ep = settings.gemini(model, config::GeminiModel::tts);
    if (!ep) return err(ep.error());
    auto wav_bytes = synthesize(*ep, voice->voice, prompt(voice->style, line));
    if (!wav_bytes) return err(wav_bytes.error());
    // Returns nothing to check: the audio is handed back whether or not it could be saved.
    store(file, *wav_bytes);
    return std::move(*wav_bytes);
  } catch (const std::exception& e) {
    // Exceptions from the steps above, such as filesystem or JSON errors, become an ordinary error
    // result for the caller.
    return err(std::string("朗讀失敗：") + e.what());
  }
}

}  // namespace tts
