// Web tests reach nothing but this machine: a request to any other host fails
// at once instead of leaving the sandbox.
const realFetch = globalThis.fetch

function target(input: RequestInfo | URL): string {
  if (typeof input === 'string') return input
  if (input instanceof URL) return input.href
  return input.url
}

globalThis.fetch = ((input: RequestInfo | URL, init?: RequestInit) => {
  const url = target(input)
  if (!/^https?:\/\/(127\.0\.0\.1|\[::1\]|localhost)(:\d+)?(\/|$)/.test(url) && /^[a-z]+:\/\//i.test(url)) {
    return Promise.reject(new TypeError('test network is loopback only: ' + url))
  }
  return realFetch(input, init)
}) as typeof fetch
