/*
 * Decodes form-encoded text and runs single HTTP exchanges against loopback servers. A GET goes
 * from raw_get through split_loopback to send_raw, which connects, writes the bytes and has
 * read_reply collect everything until the peer closes or time runs out. Nothing throws on a
 * network failure: the caller sees a RawReply with whatever arrived, or a default one with
 * answered false and status 0. The body is kept as received, so a chunked reply still carries its
 * chunk framing.
 */
#pragma once
// Form decoding for the fakes, and a raw loopback client for the fake browser,
// which must see headers and must not follow redirects.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fakes {

using namespace std::chrono_literals;

// Form decoding for the fakes' own reading of queries and bodies.
inline std::string form_decode(std::string_view s) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A malformed or cut-off escape stays as text: in "%4" there is no second digit, so both
    // characters are copied.
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex(s[i + 1]) >= 0 && hex(s[i + 2]) >= 0) {
      // For "%4A" this is 4 * 16 + 10 = 74, the letter J.
      out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Pairs in order, decoded.
inline std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view s) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!s.empty()) {
    std::string_view pair = s.substr(0, s.find('&'));
    // The +1 skips the '&', and min covers the last pair, which has none. For "a=1&b=2" it removes
    // 4 characters, then 3. Splitting comes before decoding, so an encoded '&' or '=' stays inside
    // its value.
    s.remove_prefix(std::min(s.size(), pair.size() + 1));
    auto eq = pair.find('=');
    out.emplace_back(form_decode(pair.substr(0, eq)),
                     eq == std::string_view::npos ? "" : form_decode(pair.substr(eq + 1)));
  }
  return out;
}

inline std::map<std::string, std::string> form_map(std::string_view s) {
  std::map<std::string, std::string> out;
  // emplace does not overwrite, so the first of several equal keys wins.
  for (auto& [k, v] : form_pairs(s)) out.emplace(k, v);
  return out;
}

// ---- a raw loopback client ----------------------------------------------------------

struct RawReply {
  bool answered = false;  // any bytes came back before the peer closed
  int status = 0;
  std::multimap<std::string, std::string> headers;
  std::string head;  // the head as received, lines ended by CR LF
  std::string body;

  // Header names ignore case but the map sorts by exact spelling, hence the scan. A missing header
  // and an empty one both give an empty string.
  std::string header(const std::string& name) const {
    for (const auto& [k, v] : headers)
      if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return {};
  }
};

// Port and target of "http://127.0.0.1:PORT/target"; port 0 for anything else.
inline std::pair<int, std::string> split_loopback(const std::string& url) {
  const std::string prefix = "http://127.0.0.1:";
  if (url.rfind(prefix, 0) != 0) return {0, ""};
  std::size_t i = prefix.size();
  int port = 0;
  while (i < url.size() && url[i] >= '0' && url[i] <= '9') port = port * 10 + (url[i++] - '0');
  // ":8080/a?b=1" gives port 8080 and target "/a?b=1"; without digits the port stays 0.
  std::string target = url.substr(i);
  if (target.empty()) target = "/";
  return {port, target};
}

// The caller owns the returned descriptor and must close it; -1 means the connection failed.
inline int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads until the peer closes or `limit` passes.
inline RawReply read_reply(int fd, std::chrono::milliseconds limit) {
  RawReply r;
  std::string all;
  // One deadline covers the whole reply, so a peer that trickles bytes cannot extend it.
  auto until = std::chrono::steady_clock::now() + limit;
  char tmp[8192];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) break;
    all.append(tmp, static_cast<std::size_t>(n));
  }
  r.answered = !all.empty();
  auto end = all.find("\r\n\r\n");
  // Without the blank line the head is incomplete, and only answered is set.
  if (end == std::string::npos) return r;
  r.head = all.substr(0, end + 2);
  r.body = all.substr(end + 4);
  auto line_end = all.find("\r\n");
  std::string line = all.substr(0, line_end);
  // In "HTTP/1.1 200 OK" the code starts at offset 9. A line of 12 characters or fewer leaves
  // status 0.
  if (line.size() > 12) r.status = std::atoi(line.c_str() + 9);
  std::size_t pos = line_end + 2;
  while (pos < end) {
    std::size_t e = all.find("\r\n", pos);
    std::string h = all.substr(pos, e - pos);
    pos = e + 2;
    auto colon = h.find(':');
    if (colon == std::string::npos) continue;
    std::string v = h.substr(colon + 1);
    while (!v.empty() && v.front() == ' ') v.erase(0, 1);
    r.headers.emplace(h.substr(0, colon), v);
  }
  return r;
}

// Sends `bytes` as they are and reads the reply until the peer closes.
inline RawReply send_raw(int port, const std::string& bytes, std::chrono::milliseconds limit = 10s) {
  int fd = connect_loopback(port);
  if (fd < 0) return {};
  std::size_t off = 0;
  while (off < bytes.size()) {
    // send may take only part of the bytes, hence the offset. MSG_NOSIGNAL turns a closed peer
    // into an error instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  RawReply r = read_reply(fd, limit);
  ::close(fd);
  return r;
}

inline RawReply raw_get(const std::string& url, std::chrono::milliseconds limit = 10s) {
  auto [port, target] = split_loopback(url);
  if (port == 0) return {};
  // "Connection: close" matters because read_reply does not look at Content-Length: if the server
  // kept the connection open, the call would last until the limit.
  return send_raw(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: fake-browser\r\nConnection: close\r\n\r\n",
                  limit);
}

}  // namespace fakes
