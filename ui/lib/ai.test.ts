import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { FakeFw } from '../testing/fakeFw'
import { scriptChat, type ChatScript } from '../testing/fakeChat'
import {
  asList,
  asRecord,
  asText,
  askJson,
  chatComplete,
  chatModels,
  chatTools,
  clampInt,
  stripFence,
  systemUser,
} from './ai'

let fw: FakeFw
let chat: ChatScript

beforeEach(() => {
  fw = new FakeFw().install()
  chat = scriptChat(fw)
})

afterEach(() => {
  delete window.__fw
})

const ask = systemUser('sys', 'user')
const temps = () => chat.sent.map((a) => a.temperature)

describe('chat command wrappers', () => {
  it.each([
    ['no options', {}, { json: false, temperature: null, maxTokens: null, reasoning: 'off', careful: false }],
    ['temperature 0 stays 0', { temperature: 0, maxTokens: 0 }, { json: false, temperature: 0, maxTokens: 0, reasoning: 'off', careful: false }],
    ['all given', { json: true, temperature: 0.7, maxTokens: 80, reasoning: 'low', careful: true }, { json: true, temperature: 0.7, maxTokens: 80, reasoning: 'low', careful: true }],
  ] as const)('chatComplete sends %s', async (_name, options, sent) => {
    chat.queue.push('ok')
    expect(await chatComplete(ask, options)).toBe('ok')
    expect(chat.sent[0]).toEqual({ messages: ask, ...sent })
  })

  it('chatTools always asks for the careful choice and chatModels names the provider', async () => {
    fw.on('chat_tools', () => ({ message: { role: 'assistant', content: 'x' }, finish: 'stop' }))
    fw.on('chat_models', () => ['a', 'b'])
    await chatTools([{ role: 'user', content: 'q' }], [{ type: 'function' }], { temperature: 0 })
    expect(await chatModels('openrouter')).toEqual(['a', 'b'])
    expect(fw.calls.map((c) => c.args)).toEqual([
      { messages: [{ role: 'user', content: 'q' }], tools: [{ type: 'function' }], temperature: 0, maxTokens: null, careful: true },
      { provider: 'openrouter' },
    ])
  })

  it('a model list of the wrong shape rejects with a sentence', async () => {
    for (const answer of [{ data: [] }, ['a', 3], null]) {
      fw.on('chat_models', () => answer)
      await expect(chatModels('claude')).rejects.toBe('模型清單無法處理，請再試一次')
    }
  })

  it('a command failure stays a plain string', async () => {
    chat.queue.push({ fail: '尚未設定 OpenRouter 金鑰' })
    await expect(chatComplete(ask)).rejects.toBe('尚未設定 OpenRouter 金鑰')
  })
})

describe('askJson', () => {
  const keep = (v: unknown) => v

  it.each([
    ['a plain object', '{"a":1}', { a: 1 }],
    ['a json fence', '```json\n{"a":1}\n```', { a: 1 }],
    ['a bare fence', '```\n{"a":1}\n```', { a: 1 }],
    ['an array', '[1,2]', [1, 2]],
  ])('reads %s in one call', async (_name, reply, want) => {
    chat.queue.push(reply)
    expect(await askJson(ask, keep)).toEqual(want)
    expect(chat.sent).toHaveLength(1)
    expect(chat.sent[0]).toMatchObject({ json: true, temperature: 0.5, maxTokens: 900, careful: false, reasoning: 'off' })
  })

  it.each([
    ['an upper-case fence', '```JSON\n{"a":1}\n```', 'AI 回覆不是有效的 JSON'],
    ['plain text', '你好', 'AI 回覆不是有效的 JSON'],
    ['a number', '5', 'AI 回覆格式不對'],
    ['null', 'null', 'AI 回覆格式不對'],
  ])('retries once after %s and reports the second failure', async (_name, reply, message) => {
    chat.queue.push(reply, reply)
    await expect(askJson(ask, keep)).rejects.toThrow(message)
    expect(chat.sent).toHaveLength(2)
  })

  it.each([
    [0.2, [0.2, 0.2]],
    [0.8, [0.8, 0.3]],
    [0, [0, 0]],
  ])('at %s retries at min(t, 0.3)', async (t, want) => {
    chat.queue.push('not json', '{"ok":true}')
    expect(await askJson(ask, keep, t, 200, true)).toEqual({ ok: true })
    expect(temps()).toEqual(want)
    expect(chat.sent.every((a) => a.careful === true && a.maxTokens === 200)).toBe(true)
  })

  it.each([
    ['空的', true],
    ['沒有句子', true],
    ['格式錯', true],
    ['bad JSON', true],
    ['something else', false],
  ])('a reader error "%s" retries: %s', async (message, retried) => {
    chat.queue.push('{}', '{}')
    let n = 0
    const parse = () => {
      n++
      throw new Error(message)
    }
    await expect(askJson(ask, parse)).rejects.toThrow(message)
    expect(n).toBe(retried ? 2 : 1)
  })

  it('never retries a command failure or a thrown string', async () => {
    chat.queue.push({ fail: 'OpenRouter 回覆 HTTP 500：JSON 格式沒有' })
    await expect(askJson(ask, (v) => v)).rejects.toBe('OpenRouter 回覆 HTTP 500：JSON 格式沒有')
    chat.queue.push('{}')
    await expect(
      askJson(ask, () => {
        throw '沒有 JSON'
      }),
    ).rejects.toBe('沒有 JSON')
    expect(chat.sent).toHaveLength(2)
  })

  it('outside the app calls nothing', async () => {
    delete window.__fw
    await expect(askJson(ask, (v) => v)).rejects.toThrow('AI 練習只能在桌面 App 裡使用')
    expect(chat.sent).toHaveLength(0)
  })

  it('looks only at the very start and end for a fence', () => {
    expect(stripFence('x ```json {} ```')).toBe('x ```json {}')
    expect(stripFence('```json{"a":1}```')).toBe('{"a":1}')
  })
})

describe('readers', () => {
  it.each([
    ['  語  ', '語'],
    ['\u3000句\u3000', '句'],
    [5, '5'],
    [1.5, '1.5'],
    [true, ''],
    [null, ''],
    [{}, ''],
  ])('asText(%j) is %j', (v, want) => expect(asText(v)).toBe(want))

  it('asList and asRecord keep only their own kind', () => {
    const list = [1]
    const rec = { a: 1 }
    expect([asList(list), asList({}), asList(null), asList('x')]).toEqual([list, [], [], []])
    expect(asList(list)).toBe(list)
    expect([asRecord(rec), asRecord([1]), asRecord(null), asRecord(3)]).toEqual([rec, {}, {}, {}])
    expect(asRecord(rec)).toBe(rec)
  })

  it.each([
    ['7.6', 1, 5, undefined, 5],
    ['abc', 1, 5, undefined, 1],
    ['abc', 1, 5, 3, 3],
    [-0.4, -5, 5, undefined, 0],
    [2.5, 0, 10, undefined, 3],
    [Infinity, 0, 10, 7, 7],
    [-9, 0, 10, undefined, 0],
  ])('clampInt(%j, %d, %d, %j) is %d', (v, min, max, fb, want) => {
    const got = fb === undefined ? clampInt(v, min, max) : clampInt(v, min, max, fb)
    expect(Object.is(got, want)).toBe(true)
  })
})
