// The one rule for addresses that may stand in for an outside server: plain
// http to 127.0.0.1 or [::1] on an explicit port, and nothing after it, so
// no stray setting can send the learner's data anywhere else.
export function isLoopbackOrigin(url: string): boolean {
  const m = /^http:\/\/(?:127\.0\.0\.1|\[::1\]):(\d{1,5})$/.exec(url)
  if (!m) return false
  const port = Number(m[1])
  return port >= 1 && port <= 65535
}
