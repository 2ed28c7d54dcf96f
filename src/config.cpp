/*
 * Keeps the program's settings in memory and in a JSON file, and derives from them which speech
 * and text services to use. ConfigState::load fills the state from disk. config_save then trims
 * and checks each changed value on a copy, writes that copy and only afterwards puts it in memory.
 * Two tables of member pointers drive this: one for reading and writing the file, one for checking
 * patches. The Config methods choose providers, keys and the Gemini address, checking again
 * whatever goes into a request because the file may have been edited by hand.
 */
#include "config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>

#include "secret_file.hpp"
#include "service_base.hpp"

namespace config {

namespace fs = std::filesystem;
using tavelo::err;
using tavelo::Result;
using tavelo::Status;

namespace {

constexpr std::string_view aistudio_host = "https://generativelanguage.googleapis.com";
constexpr std::string_view vertex_host = "https://aiplatform.googleapis.com";

constexpr std::string_view short_set = "._";
// Also admits the slash, colon and tilde found in names like "vendor/model:tag". Such names do not
// pass valid_segment, which uses the short set.
constexpr std::string_view long_set = "._/:~";

// Ties a JSON key to its member. A new setting needs a row in this table to be read and written,
// and one in patch_fields to be changed by a save.
struct Field {
  const char* key;
  std::string Config::*member;
};

// File order.
constexpr std::array<Field, 16> fields{{
    {"voiceProvider", &Config::voiceProvider},
    {"vertexApiKey", &Config::vertexApiKey},
    {"vertexProject", &Config::vertexProject},
    {"aiStudioKey", &Config::aiStudioKey},
    {"ttsModel", &Config::ttsModel},
    {"sttModel", &Config::sttModel},
    {"commandCodeKey", &Config::commandCodeKey},
    {"commandCodeModel", &Config::commandCodeModel},
    {"openrouterKey", &Config::openrouterKey},
    {"openrouterModel", &Config::openrouterModel},
    {"claudeKey", &Config::claudeKey},
    {"claudeModel", &Config::claudeModel},
    {"chatProvider", &Config::chatProvider},
    {"geminiChatModel", &Config::geminiChatModel},
    {"carefulProvider", &Config::carefulProvider},
    {"carefulModel", &Config::carefulModel},
}};

bool is_voice_provider(std::string_view v) { return v == "aistudio" || v == "vertex"; }

bool project_ok(std::string_view v) { return valid_id(v, ""); }

enum class Rule { voice, key, project, short_id, chat_id, long_id, provider, provider_or_empty };

// An empty value passes the key, project and id rules, so a save can clear those settings. The
// voice and provider rules refuse it; only provider_or_empty allows a provider to be cleared.
bool check(Rule rule, std::string_view v) {
  switch (rule) {
    case Rule::voice: return is_voice_provider(v);
    case Rule::key: return valid_key(v);
    case Rule::project: return project_ok(v);
    case Rule::short_id: return valid_id(v, short_set);
    case Rule::chat_id: return valid_id(v, "./_");
    case Rule::long_id: return valid_id(v, long_set);
    case Rule::provider: return parse_provider(v).has_value();
    case Rule::provider_or_empty: return v.empty() || parse_provider(v).has_value();
  }
  return false;
}

// One row per setting that a save can change. The rows are checked in order, so with several bad
// values the user sees the message of the first.
struct PatchField {
  std::optional<std::string> ConfigPatch::*patch;
  std::string Config::*member;
  const char* key;
  Rule rule;
  const char* message;
};

// These messages are named because the request-time checks in checked_key and gemini answer with
// them too.
constexpr const char* msg_ai_studio_key = "AI Studio 金鑰含有不允許的字元";
constexpr const char* msg_vertex_key = "Vertex 金鑰含有不允許的字元";
constexpr const char* msg_project = "專案 ID 只能有英數字和 -";
constexpr const char* msg_command_code_key = "Command Code 金鑰含有不允許的字元";
constexpr const char* msg_openrouter_key = "OpenRouter 金鑰含有不允許的字元";
constexpr const char* msg_claude_key = "Claude API 金鑰含有不允許的字元";
constexpr const char* msg_tts_model = "語音模型名稱格式不對";
constexpr const char* msg_stt_model = "轉寫模型名稱格式不對";
constexpr const char* msg_gemini_chat_model = "Gemini 文字模型名稱格式不對";

// Checking order.
constexpr std::array<PatchField, 16> patch_fields{{
    {&ConfigPatch::voiceProvider, &Config::voiceProvider, "voiceProvider", Rule::voice,
     "語音服務只能選 Vertex 或 AI Studio"},
    {&ConfigPatch::aiStudioKey, &Config::aiStudioKey, "aiStudioKey", Rule::key, msg_ai_studio_key},
    {&ConfigPatch::vertexApiKey, &Config::vertexApiKey, "vertexApiKey", Rule::key, msg_vertex_key},
    {&ConfigPatch::vertexProject, &Config::vertexProject, "vertexProject", Rule::project, msg_project},
    {&ConfigPatch::ttsModel, &Config::ttsModel, "ttsModel", Rule::short_id, msg_tts_model},
    {&ConfigPatch::sttModel, &Config::sttModel, "sttModel", Rule::short_id, msg_stt_model},
    {&ConfigPatch::commandCodeKey, &Config::commandCodeKey, "commandCodeKey", Rule::key, msg_command_code_key},
    {&ConfigPatch::commandCodeModel, &Config::commandCodeModel, "commandCodeModel", Rule::chat_id,
     "對話模型名稱格式不對"},
    {&ConfigPatch::openrouterKey, &Config::openrouterKey, "openrouterKey", Rule::key, msg_openrouter_key},
    {&ConfigPatch::openrouterModel, &Config::openrouterModel, "openrouterModel", Rule::long_id,
     "OpenRouter 模型名稱格式不對"},
    {&ConfigPatch::claudeKey, &Config::claudeKey, "claudeKey", Rule::key, msg_claude_key},
    {&ConfigPatch::claudeModel, &Config::claudeModel, "claudeModel", Rule::short_id, "Claude 模型名稱格式不對"},
    {&ConfigPatch::chatProvider, &Config::chatProvider, "chatProvider", Rule::provider,
     "文字服務只能選 Command Code、OpenRouter、Claude 或 Gemini"},
    {&ConfigPatch::geminiChatModel, &Config::geminiChatModel, "geminiChatModel", Rule::short_id,
     msg_gemini_chat_model},
    {&ConfigPatch::carefulProvider, &Config::carefulProvider, "carefulProvider", Rule::provider_or_empty,
     "批改的文字服務不在清單裡"},
    {&ConfigPatch::carefulModel, &Config::carefulModel, "carefulModel", Rule::long_id, "批改的模型名稱格式不對"},
}};

// Decodes one UTF-8 sequence at the front of `s`; invalid bytes count as one
// non-space unit so they are never trimmed away.
char32_t front_char(std::string_view s, size_t& len) {
  // The caller must pass a non-empty view.
  auto b = static_cast<unsigned char>(s[0]);
  // The lead byte gives the length: 0xE3 starts a sequence of three. A stray continuation byte
  // gives 0, and a sequence cut off by the end of the text is treated alike.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || n > s.size()) {
    len = 1;
    return 0xFFFD;
  }
  char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (size_t i = 1; i < n; ++i) {
    auto cb = static_cast<unsigned char>(s[i]);
    if ((cb >> 6) != 0x2) {
      len = 1;
      return 0xFFFD;
    }
    // Each continuation byte adds six bits: E3 80 80 gives 3, then 0xC0, then 0x3000, the
    // ideographic space.
    c = (c << 6) | (cb & 0x3F);
  }
  len = n;
  return c;
}

// Written out so the result does not depend on the locale. The full-width space 0x3000 is
// included, the zero-width space 0x200B is not.
bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Removes leading and trailing Unicode white space.
std::string trim(std::string_view s) {
  while (!s.empty()) {
    size_t len = 0;
    if (!is_space(front_char(s, len))) break;
    s.remove_prefix(len);
  }
  while (!s.empty()) {
    // Step back to the start of the last sequence.
    size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) >> 6) == 0x2) --start;
    size_t len = 0;
    char32_t c = front_char(s.substr(start), len);
    // The sequence must end exactly at the end of the text. For "a" followed by a stray 0x80, the
    // step back reaches "a", whose length 1 is short of 2, so trimming stops and the stray byte
    // stays for the check to refuse.
    if (start + len != s.size() || !is_space(c)) break;
    s.remove_suffix(len);
  }
  return std::string(s);
}

// Used for display only: the stored setting stays empty, so it keeps following the built-in
// default.
std::string or_default(const std::string& v, std::string_view fallback) {
  return v.empty() ? std::string(fallback) : v;
}

std::string serialise(const Config& c) {
  // The ordered type keeps the keys in table order. dump throws on text that is not valid UTF-8,
  // which persist catches.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& f : fields) j[f.key] = c.*(f.member);
  return j.dump(2);
}

// Reads the accepted form; nothing when a known key is not a string.
std::optional<Config> read_record(const nlohmann::json& j) {
  // Missing keys keep their defaults and unknown ones are ignored, so they vanish with the next
  // write. One known key of another type, null included, rejects the whole record.
  if (!j.is_object()) return std::nullopt;
  Config c;
  for (const auto& f : fields) {
    auto it = j.find(f.key);
    if (it == j.end()) continue;
    if (!it->is_string()) return std::nullopt;
    c.*(f.member) = it->get<std::string>();
  }
  return c;
}

enum class ReadOutcome { ok, missing, failed };

ReadOutcome read_file(const fs::path& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file is kept apart from an unreadable one: load treats the first as a fresh start
  // and protects the second from being overwritten.
  if (fd < 0) return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::failed;
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal interrupted the read before any data came; nothing was lost, so it is repeated.
      if (errno == EINTR) continue;
      ::close(fd);
      return ReadOutcome::failed;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadOutcome::ok;
}

bool regular_file_exists(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string aistudio_origin() { return tavelo::service_base("TAVELO_AISTUDIO_URL", aistudio_host); }

// ---- names and checks -----------------------------------------------------

std::string_view provider_name(Provider p) {
  // These spellings are what the settings file holds and what parse_provider compares against, so
  // changing one makes saved choices unrecognised.
  switch (p) {
    case Provider::commandcode: return "commandcode";
    case Provider::openrouter: return "openrouter";
    case Provider::claude: return "claude";
    case Provider::gemini: return "gemini";
  }
  return "commandcode";
}

std::optional<Provider> parse_provider(std::string_view name) {
  // A new provider has to be added to this list as well, or its name is not recognised. The match
  // is exact, including case.
  for (auto p : {Provider::commandcode, Provider::openrouter, Provider::claude, Provider::gemini}) {
    if (name == provider_name(p)) return p;
  }
  return std::nullopt;
}

// Accepts up to 400 printable ASCII characters without spaces, so a key cannot bring a line break
// into a request header. An empty key passes, and callers have to test separately whether one is
// set.
bool valid_key(std::string_view text) {
  if (text.size() > 400) return false;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 33 || c > 126) return false;
  }
  return true;
}

// Letters, digits, the dash and the characters in extra, at most 120 bytes. Empty text passes, and
// bytes of non-ASCII characters are refused.
bool valid_id(std::string_view text, std::string_view extra) {
  if (text.size() > 120) return false;
  for (char ch : text) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' ||
              extra.find(ch) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

bool valid_segment(std::string_view text) {
  // Empty text and the dot names pass valid_id but would change the path of an address, so they
  // are refused first.
  if (text.empty() || text == "." || text == "..") return false;
  return valid_id(text, short_set);
}

// ---- derived lookups ------------------------------------------------------

std::string_view Config::voice_provider() const {
  // The returned view may point into this object, so it must not outlive the Config or a change to
  // voiceProvider.
  if (is_voice_provider(voiceProvider)) return voiceProvider;
  // Without a recognised choice, Vertex is used only when it is fully set up and no AI Studio key
  // exists; with both present AI Studio wins.
  if (aiStudioKey.empty() && !vertexApiKey.empty() && !vertexProject.empty()) return "vertex";
  return "aistudio";
}

// An explicit choice looks only at its own keys: with Vertex chosen, an AI Studio key alone does
// not make voice ready. Without a choice either service will do.
bool Config::voice_ready() const {
  bool studio = !aiStudioKey.empty();
  bool vertex = !vertexApiKey.empty() && !vertexProject.empty();
  if (voiceProvider == "aistudio") return studio;
  if (voiceProvider == "vertex") return vertex;
  return studio || vertex;
}

// An explicit choice wins even if its key is missing, and chat_ready then answers false. Otherwise
// a Command Code key comes first, then Gemini if voice is ready, and Command Code remains the last
// resort.
Provider Config::chat_provider() const {
  if (auto p = parse_provider(chatProvider)) return *p;
  if (!commandCodeKey.empty()) return Provider::commandcode;
  if (voice_ready()) return Provider::gemini;
  return Provider::commandcode;
}

bool Config::chat_ready() const {
  switch (chat_provider()) {
    case Provider::commandcode: return !commandCodeKey.empty();
    case Provider::openrouter: return !openrouterKey.empty();
    case Provider::claude: return !claudeKey.empty();
    case Provider::gemini: return voice_ready();
  }
  return false;
}

// Returns a copy in which the careful provider and model take the place of the chat ones, so the
// usual chat methods work on it unchanged. Without a careful provider the copy is identical and
// carefulModel is ignored.
Config Config::careful() const {
  Config c = *this;
  if (carefulProvider.empty()) return c;
  c.chatProvider = carefulProvider;
  if (!carefulModel.empty()) {
    // Runs after chatProvider was replaced, so the model goes into the field of the careful
    // provider: with "claude" only claudeModel changes.
    switch (c.chat_provider()) {
      case Provider::commandcode: c.commandCodeModel = carefulModel; break;
      case Provider::openrouter: c.openrouterModel = carefulModel; break;
      case Provider::claude: c.claudeModel = carefulModel; break;
      case Provider::gemini: c.geminiChatModel = carefulModel; break;
    }
  }
  return c;
}

// Checks the characters, not the presence: an unset key comes back as an empty string, so
// readiness has to be tested separately.
Result<std::string> Config::checked_key(Provider p) const {
  const std::string* key = nullptr;
  const char* message = nullptr;
  switch (p) {
    case Provider::commandcode: key = &commandCodeKey; message = msg_command_code_key; break;
    case Provider::openrouter: key = &openrouterKey; message = msg_openrouter_key; break;
    case Provider::claude: key = &claudeKey; message = msg_claude_key; break;
    case Provider::gemini:
      // Gemini has no key of its own; it uses that of whichever voice service is in effect.
      if (voice_provider() == "vertex") {
        key = &vertexApiKey;
        message = msg_vertex_key;
      } else {
        key = &aiStudioKey;
        message = msg_ai_studio_key;
      }
      break;
  }
  if (!valid_key(*key)) return err(message);
  return *key;
}

// Picks the service by the same rule as voice_provider, except that missing credentials are an
// error here. The model, the key and, for Vertex, the project are checked before the address is
// put together; which only selects the message for a bad model name.
Result<Endpoint> Config::gemini(std::string_view model, GeminiModel which) const {
  bool studio_set = !aiStudioKey.empty();
  bool vertex_set = !vertexApiKey.empty() && !vertexProject.empty();
  bool studio;
  if (voiceProvider == "aistudio") {
    if (!studio_set) return err("尚未設定 AI Studio 金鑰");
    studio = true;
  } else if (voiceProvider == "vertex") {
    if (!vertex_set) return err("尚未設定 Vertex 金鑰或專案 ID");
    studio = false;
  } else if (studio_set) {
    studio = true;
  } else if (vertex_set) {
    studio = false;
  } else {
    return err("尚未設定 AI Studio 金鑰");
  }

  // The file can be edited by hand, so what goes into the address and the
  // header is checked again here.
  if (!valid_segment(model)) {
    switch (which) {
      case GeminiModel::tts: return err(msg_tts_model);
      case GeminiModel::stt: return err(msg_stt_model);
      case GeminiModel::chat: return err(msg_gemini_chat_model);
    }
  }
  const std::string& key = studio ? aiStudioKey : vertexApiKey;
  if (!valid_key(key)) return err(studio ? msg_ai_studio_key : msg_vertex_key);

  Endpoint e;
  e.key = key;
  e.ai_studio = studio;
  if (studio) {
    e.url = aistudio_origin() + "/v1beta/models/" + std::string(model) +
            ":generateContent";
  } else {
    if (!project_ok(vertexProject)) return err(msg_project);
    e.url = tavelo::service_base("TAVELO_VERTEX_URL", vertex_host) + "/v1/projects/" + vertexProject +
            "/locations/global/publishers/google/models/" + std::string(model) + ":generateContent";
  }
  return e;
}

// ---- state ------------------------------------------------------------------

struct ConfigState::Shared {
  // Guards config. It lives on the heap with the rest of Shared because a mutex cannot be moved,
  // while ConfigState can.
  mutable std::mutex mutex;
  Config config;
  // The file on disk could not be read as a record; keep it before overwriting.
  mutable std::atomic<bool> set_aside{false};
};

ConfigState::ConfigState(fs::path path, std::unique_ptr<Shared> shared)
    : path_(std::move(path)), shared_(std::move(shared)) {}
ConfigState::ConfigState(ConfigState&&) noexcept = default;
ConfigState& ConfigState::operator=(ConfigState&&) noexcept = default;
ConfigState::~ConfigState() = default;

// Gives a usable state whatever is on disk. An unreadable file leaves the defaults in memory and
// is marked, so that the first persist keeps a copy before writing.
ConfigState ConfigState::load(fs::path path) {
  auto shared = std::make_unique<Shared>();
  ConfigState state(std::move(path), std::move(shared));
  std::string bytes;
  ReadOutcome outcome = read_file(state.path_, bytes);
  if (outcome == ReadOutcome::missing) return state;

  std::optional<Config> record;
  nlohmann::json parsed;
  if (outcome == ReadOutcome::ok) {
    // With exceptions turned off, malformed text yields a discarded value instead of a throw.
    parsed = nlohmann::json::parse(bytes, nullptr, false);
    if (!parsed.is_discarded()) record = read_record(parsed);
  }
  if (!record) {
    // A directory or other odd entry is not ours to move.
    if (regular_file_exists(state.path_)) state.shared_->set_aside = true;
    return state;
  }
  state.shared_->config = *record;
  // The record has no field for this key, and serialise writes only known ones, so rewriting the
  // file now removes it. A failed write is only logged, and the settings already read stay in use.
  if (parsed.contains("sessionToken")) {
    if (auto written = state.persist(state.get()); !written) {
      std::fprintf(stderr, "%s\n", written.error().c_str());
    }
  }
  return state;
}

// Returns a copy, so callers can work on it without holding the lock.
Config ConfigState::get() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->config;
}

void ConfigState::replace(Config config) {
  std::lock_guard lock(shared_->mutex);
  shared_->config = std::move(config);
}

Status ConfigState::persist(const Config& config) const {
  std::string bytes;
  try {
    // Done before any file is touched, so a failure here leaves the disk as it was.
    bytes = serialise(config);
  } catch (const std::exception& e) {
    return err(std::string("無法寫入設定：") + e.what());
  }

  if (shared_->set_aside) {
    // Keep the unreadable file under another name so keys in it are not lost.
    // A hard link leaves the original in place until the rename replaces it.
    fs::path aside = path_;
    // The suffix is appended to the full name: settings.json becomes settings.json.invalid. An
    // earlier kept file is removed next, because a hard link cannot replace an existing name.
    aside += ".invalid";
    ::unlink(aside.c_str());
    // Renaming is the fallback for file systems without hard links. If both fail because the file
    // has meanwhile gone, there is nothing to keep and the save goes on.
    if (::link(path_.c_str(), aside.c_str()) == 0 || ::rename(path_.c_str(), aside.c_str()) == 0) {
      // The kept file may hold keys: owner-only, whatever mode it had.
      ::chmod(aside.c_str(), 0600);
      std::fprintf(stderr, "settings: unreadable %s kept as %s\n", path_.filename().c_str(),
                   aside.filename().c_str());
    } else if (errno != ENOENT) {
      return err("無法寫入設定：" + secret_file::os_text(errno));
    }
    // Cleared once the old file is dealt with, so a later save does not replace the kept copy with
    // a good file.
    shared_->set_aside = false;
  }

  // The result is set when the write failed, the opposite sense of a Status.
  if (auto failed = secret_file::write_atomic(path_, bytes)) {
    return err((failed->folder ? "無法建立設定資料夾：" : "無法寫入設定：") + failed->text);
  }
  return {};
}

// Keys are reported only as set or not set, never by value. It reads the Config passed in rather
// than the stored one, so config_save can describe settings it has not yet put in memory.
ConfigStatus ConfigState::status(const Config& c) const {
  ConfigStatus s;
  s.voiceProvider = std::string(c.voice_provider());
  s.voiceReady = c.voice_ready();
  s.aiStudioKeySet = !c.aiStudioKey.empty();
  s.vertexKeySet = !c.vertexApiKey.empty();
  s.vertexProject = c.vertexProject;
  // Models show the default in effect, while the careful provider and model below stay as stored,
  // so an empty one still means none was chosen.
  s.ttsModel = or_default(c.ttsModel, default_tts_model);
  s.sttModel = or_default(c.sttModel, default_stt_model);
  s.commandCodeKeySet = !c.commandCodeKey.empty();
  s.commandCodeModel = or_default(c.commandCodeModel, default_command_code_model);
  s.openrouterKeySet = !c.openrouterKey.empty();
  s.openrouterModel = or_default(c.openrouterModel, default_openrouter_model);
  s.claudeKeySet = !c.claudeKey.empty();
  s.claudeModel = or_default(c.claudeModel, default_claude_model);
  s.chatProvider = std::string(provider_name(c.chat_provider()));
  s.chatReady = c.chat_ready();
  s.geminiChatModel = or_default(c.geminiChatModel, default_gemini_chat_model);
  s.carefulProvider = c.carefulProvider;
  s.carefulModel = c.carefulModel;
  s.carefulReady = c.careful().chat_ready();
  s.path = path_.string();
  return s;
}

void to_json(nlohmann::ordered_json& j, const ConfigStatus& s) {
  j = nlohmann::ordered_json{
      {"voiceProvider", s.voiceProvider},
      {"voiceReady", s.voiceReady},
      {"aiStudioKeySet", s.aiStudioKeySet},
      {"vertexKeySet", s.vertexKeySet},
      {"vertexProject", s.vertexProject},
      {"ttsModel", s.ttsModel},
      {"sttModel", s.sttModel},
      {"commandCodeKeySet", s.commandCodeKeySet},
      {"commandCodeModel", s.commandCodeModel},
      {"openrouterKeySet", s.openrouterKeySet},
      {"openrouterModel", s.openrouterModel},
      {"claudeKeySet", s.claudeKeySet},
      {"claudeModel", s.claudeModel},
      {"chatProvider", s.chatProvider},
      {"chatReady", s.chatReady},
      {"geminiChatModel", s.geminiChatModel},
      {"carefulProvider", s.carefulProvider},
      {"carefulModel", s.carefulModel},
      {"carefulReady", s.carefulReady},
      {"path", s.path},
  };
}

// ---- saving -----------------------------------------------------------------

Result<ConfigStatus> config_save(ConfigState& state, const ConfigPatch& patch) {
  // All changes go to this copy, so a value refused halfway leaves both the file and the memory
  // untouched.
  Config working = state.get();
  for (const auto& f : patch_fields) {
    const auto& value = patch.*(f.patch);
    // An absent value leaves the setting alone; an empty string is a value and clears it where the
    // rule permits.
    if (!value) continue;
    std::string trimmed = trim(*value);
    if (!check(f.rule, trimmed)) return err(f.message);
    working.*(f.member) = std::move(trimmed);
  }
  // The file comes first: if the write fails, memory keeps the old settings.
  if (auto written = state.persist(working); !written) return err(written.error());
  // Built before working is moved into the state.
  ConfigStatus status = state.status(working);
  state.replace(std::move(working));
  return status;
}

Result<ConfigStatus> config_save(ConfigState& state, const nlohmann::json& patch) {
  auto parsed = parse_patch(patch);
  if (!parsed) return err(parsed.error());
  return config_save(state, *parsed);
}

ConfigStatus config_status(const ConfigState& state) { return state.status(state.get()); }

namespace {
template <class Json>
void read_patch(const Json& j, ConfigPatch& patch) {
  // Throws the reader's own type_error for anything but an object.
  if (!j.is_object()) (void)j.template get<std::map<std::string, Json>>();
  // Filled separately, so a value that throws leaves the caller's patch unchanged.
  ConfigPatch p;
  for (const auto& f : patch_fields) {
    auto it = j.find(f.key);
    // Null means the same as a missing key, not a cleared setting.
    if (it == j.end() || it->is_null()) continue;
    // Throws a type_error for anything but a string. Keys outside the table are never looked at
    // and cause no error.
    p.*(f.patch) = it->template get<std::string>();
  }
  patch = std::move(p);
}
}  // namespace

// One overload per JSON type, since the library looks for a from_json that takes exactly its own
// type. Both let the reader's exceptions through; parse_patch turns them into an error.
void from_json(const nlohmann::json& j, ConfigPatch& patch) { read_patch(j, patch); }
void from_json(const nlohmann::ordered_json& j, ConfigPatch& patch) { read_patch(j, patch); }

Result<ConfigPatch> parse_patch(const nlohmann::json& j) {
  try {
    ConfigPatch p;
    read_patch(j, p);
    return p;
  } catch (const nlohmann::json::exception& e) {
    return err(std::string("invalid args `patch` for command `config_save`: ") + e.what());
  }
}

}  // namespace config
