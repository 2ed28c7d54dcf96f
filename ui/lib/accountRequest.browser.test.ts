// @vitest-environment node
// A plain browser page sends the request itself; here against a loopback fake.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { type FakeAccountServer, startFakeAccountServer } from '../testing/fakeAccountServer'
import { accountRequest, downloadWordList, useAccountApi } from './accountRequest'

let server: FakeAccountServer

beforeAll(async () => {
  server = await startFakeAccountServer()
  useAccountApi(server.base)
})
afterAll(async () => {
  useAccountApi(null)
  await server.close()
})

describe('outside the app', () => {
  it('downloads the word list without a body', async () => {
    server.answer('GET /dict/vocabulary/words', { status: 200, body: JSON.stringify({ words: [{ _id: '猫' }] }) })
    expect(await downloadWordList()).toEqual([{ _id: '猫' }])
    const got = server.received.at(-1)!
    expect([got.method, got.path, got.body, got.headers['content-type']]).toEqual(['GET', '/dict/vocabulary/words', '', undefined])
  })

  it('reports the status of a failed download', async () => {
    server.answer('GET /dict/vocabulary/words', { status: 503, body: 'busy' })
    await expect(downloadWordList()).rejects.toThrow('單字庫暫時無法下載（HTTP 503）')
  })

  it('sends a body as JSON and reads a reply that is not JSON as null', async () => {
    server.answer('POST /dict/admin/words/', { status: 201, body: 'created' })
    expect(await accountRequest('POST', '/dict/admin/words/', { _id: '犬' })).toEqual({ status: 201, body: null })
    const got = server.received.at(-1)!
    expect([got.body, got.headers['content-type']]).toEqual(['{"_id":"犬"}', 'application/json'])
  })

  it('rejects when the server cannot be reached', async () => {
    const gone = await startFakeAccountServer()
    await gone.close()
    useAccountApi(gone.base)
    try {
      await expect(accountRequest('GET', '/dict/vocabulary/words')).rejects.toBeTruthy()
    } finally {
      useAccountApi(server.base)
    }
  })

  it.each(['https://example.com', 'http://localhost:80', 'http://127.0.0.1:80/x', 'http://10.0.0.1:80'])(
    'refuses to stand in %s for the account server',
    (base) => {
      expect(() => useAccountApi(base)).toThrow()
    },
  )
})
