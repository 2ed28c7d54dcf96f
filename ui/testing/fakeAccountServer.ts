// A loopback stand-in for the account server's word-list endpoint. It records
// what it received, answers what the test set for "METHOD /path", and closes itself after a
// while so a forgotten server never outlives the run.
import { createServer, type IncomingHttpHeaders } from 'node:http'
import type { AddressInfo } from 'node:net'

export interface Received {
  method: string
  path: string
  headers: IncomingHttpHeaders
  body: string
}

export interface Answer {
  status: number
  body: string
  delayMs?: number
}

export interface FakeAccountServer {
  base: string
  received: Received[]
  answer(route: string, a: Answer): void
  close(): Promise<void>
}

export async function startFakeAccountServer(lifetimeMs = 20_000): Promise<FakeAccountServer> {
  const answers = new Map<string, Answer>()
  const received: Received[] = []
  const server = createServer((req, res) => {
    const chunks: Buffer[] = []
    req.on('data', (c: Buffer) => chunks.push(c))
    req.on('end', () => {
      const path = req.url ?? ''
      received.push({ method: req.method ?? '', path, headers: req.headers, body: Buffer.concat(chunks).toString('utf8') })
      const a = answers.get((req.method ?? '') + ' ' + path) ?? { status: 404, body: '{"error":"not found"}' }
      setTimeout(() => {
        res.writeHead(a.status, { 'Content-Type': 'application/json; charset=utf-8' })
        res.end(a.body)
      }, a.delayMs ?? 0)
    })
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const stop = setTimeout(() => server.close(), lifetimeMs)
  stop.unref()
  const { port } = server.address() as AddressInfo
  return {
    base: `http://127.0.0.1:${port}`,
    received,
    answer: (route, a) => answers.set(route, a),
    close: () =>
      new Promise<void>((resolve) => {
        clearTimeout(stop)
        server.closeAllConnections()
        server.close(() => resolve())
      }),
  }
}
