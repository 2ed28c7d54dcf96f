import { afterEach, describe, expect, it, vi } from 'vitest'
import { emit, invoke, listen, NO_BRIDGE, type FwBridge } from './bridge'

function install(over: Partial<FwBridge> = {}) {
  const fw = {
    invoke: vi.fn(async () => 'ok'),
    listen: vi.fn(async () => () => {}),
    emit: vi.fn(),
    ...over,
  }
  window.__fw = fw as FwBridge
  return fw
}

afterEach(() => {
  delete window.__fw
})

describe('invoke', () => {
  it('leaves absent members out and passes bytes and headers through', async () => {
    const fw = install()
    await invoke('chat_complete', { json: true, temperature: undefined, reasoning: null })
    expect(fw.invoke).toHaveBeenLastCalledWith('chat_complete', { json: true, reasoning: null }, undefined)
    const bytes = new Uint8Array([1, 2, 3])
    await invoke('stt_transcribe', bytes, { headers: { 'x-lang': 'ja' } })
    expect(fw.invoke).toHaveBeenLastCalledWith('stt_transcribe', bytes, { headers: { 'x-lang': 'ja' } })
  })

  it.each([
    ['a message string', '資料庫錯誤：disk full', '資料庫錯誤：disk full'],
    ['an Error', new Error('boom'), 'boom'],
  ])('rejects with plain text when the command fails with %s', async (_, thrown, text) => {
    install({ invoke: vi.fn(() => Promise.reject(thrown)) })
    await expect(invoke('db_write', { writes: [] })).rejects.toBe(text)
  })

  it('outside the app rejects and the other calls do nothing', async () => {
    await expect(invoke('set_due_count', { n: 1 })).rejects.toBe(NO_BRIDGE)
    const un = await listen('tray-review', () => {})
    expect(() => un()).not.toThrow()
    await expect(emit('lexicon-changed')).resolves.toBeUndefined()
  })
})

describe('listen and emit', () => {
  it('subscribes for any target unless one is named', async () => {
    const fw = install()
    const h = () => {}
    await listen('open-path', h)
    expect(fw.listen).toHaveBeenLastCalledWith('open-path', h)
    await listen('open-path', h, 'main')
    expect(fw.listen).toHaveBeenLastCalledWith('open-path', h, { target: 'main' })
    await emit('lexicon-changed')
    expect(fw.emit).toHaveBeenCalledWith('lexicon-changed', undefined)
  })
})
