import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { accountRequest, downloadWordList } from './accountRequest'

const invoke = vi.fn()

beforeEach(() => {
  invoke.mockReset()
  ;(window as unknown as { __fw: unknown }).__fw = { invoke }
})
afterEach(() => {
  delete (window as unknown as { __fw?: unknown }).__fw
})

describe('accountRequest in the app', () => {
  it('passes the body, null when none is given', async () => {
    invoke.mockResolvedValue({ status: 200, body: { ok: true } })
    expect(await accountRequest('GET', '/tavelo/save/')).toEqual({ status: 200, body: { ok: true } })
    await accountRequest('PUT', '/tavelo/save/', false)
    expect(invoke.mock.calls).toEqual([
      ['account_request', { method: 'GET', path: '/tavelo/save/', body: null }, undefined],
      ['account_request', { method: 'PUT', path: '/tavelo/save/', body: false }, undefined],
    ])
  })

  it('rejects with the command’s sentence', async () => {
    invoke.mockRejectedValue('請先登入')
    await expect(accountRequest('GET', '/tavelo/save/')).rejects.toBe('請先登入')
  })
})

describe('downloadWordList', () => {
  it('returns the words as they came', async () => {
    const words = [{ _id: '猫', extra: 1 }]
    invoke.mockResolvedValue({ status: 200, body: { words } })
    expect(await downloadWordList()).toEqual(words)
    expect(invoke).toHaveBeenCalledWith('account_request', { method: 'GET', path: '/dict/vocabulary/words', body: null }, undefined)
  })

  it.each([
    [200, { words: [] }, '單字庫暫時無法下載（HTTP 200）'],
    [200, { words: {} }, '單字庫暫時無法下載（HTTP 200）'],
    [200, null, '單字庫暫時無法下載（HTTP 200）'],
    [503, { words: [{ _id: '猫' }] }, '單字庫暫時無法下載（HTTP 503）'],
    [401, null, '單字庫暫時無法下載（HTTP 401）'],
  ])('fails on status %i with %j', async (status, body, message) => {
    invoke.mockResolvedValue({ status, body })
    await expect(downloadWordList()).rejects.toThrow(message)
  })
})
