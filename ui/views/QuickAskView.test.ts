import { createPinia, setActivePinia } from 'pinia'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { useLexiconStore } from '../stores/lexicon'
import { FakeFw, deferred } from '../testing/fakeFw'
import { scriptChat } from '../testing/fakeChat'
import { mount, type Mounted } from '../testing/mount'
import { word } from '../testing/wordFixture'
import QuickAskView from './QuickAskView.vue'

let w: Mounted | undefined
afterEach(() => {
  w?.unmount()
  w = undefined
  delete window.__fw
})

const answer = (...sayings: { ja: string; kana?: string; zh?: string; note?: string }[]) =>
  JSON.stringify({ sayings, example: { ja: sayings[0]?.ja + 'ね。', zh: '例句' } })

function open(fw: FakeFw) {
  fw.on('db_write', () => null).on('hide_quick', () => null).on('open_main', () => null).install()
  const pinia = createPinia()
  setActivePinia(pinia)
  const lexicon = useLexiconStore()
  lexicon.words = [word({ id: 'neko', japanese: ['猫', 'ネコ'], kana: ['ねこ', 'ねこ'], chinese: '貓' })]
  lexicon.status = 'ready'
  w = mount(QuickAskView, { plugins: [pinia] })
  return { lexicon }
}

const area = () => document.querySelector('.quick-in textarea') as HTMLTextAreaElement
const button = (text: string) =>
  [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement
async function ask(text: string) {
  area().value = text
  area().dispatchEvent(new Event('input'))
  await nextTick()
  area().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }))
  await nextTick()
}
const escape = () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', cancelable: true }))
const sayings = () => [...document.querySelectorAll('.saying-ja')].map((e) => e.textContent)

describe('QuickAskView', () => {
  it('asks carefully at 0.4 with 900 tokens and shows the sayings, the example and the lexicon pill', async () => {
    const fw = new FakeFw()
    const chat = scriptChat(fw)
    chat.queue.push(answer({ ja: '猫', kana: 'ねこ', zh: '貓', note: '最常用' }, { ja: 'にゃんこ', kana: 'にゃんこ', zh: '貓咪' }, { ja: '' }))
    open(fw)
    await nextTick()
    expect(document.querySelector('.quick-hint')?.textContent).toContain('Alt+Space')
    expect(document.activeElement).toBe(area())
    await ask('貓怎麼說')
    await vi.waitFor(() => expect(sayings()).toEqual(['猫', 'にゃんこ']))
    expect(chat.sent).toHaveLength(1)
    expect(chat.sent[0]).toMatchObject({ json: true, temperature: 0.4, maxTokens: 900, careful: true })
    const messages = chat.sent[0].messages as { role: string; content: string }[]
    expect(messages[0].content).toContain('around JLPT N5')
    expect(messages[1]).toEqual({ role: 'user', content: '貓怎麼說' })
    const rows = document.querySelectorAll('.saying')
    expect(rows[0].querySelector('.pill')?.textContent).toBe('已在單字庫')
    expect(rows[0].textContent).not.toContain('加入單字庫')
    expect(rows[1].textContent).toContain('加入單字庫')
    expect(document.querySelector('.quick-ex')?.textContent).toContain('猫ね。')
  })

  it('retries once when no saying has Japanese, then shows the error and can ask again', async () => {
    const fw = new FakeFw()
    const chat = scriptChat(fw)
    chat.queue.push(answer({ ja: '', zh: '空' }), answer({ ja: ' ' }), answer({ ja: 'すみません' }))
    open(fw)
    await ask('不好意思')
    await vi.waitFor(() => expect(document.querySelector('.quick-err p')?.textContent).toBe('沒有產生說法'))
    expect(chat.sent).toHaveLength(2)
    expect(chat.sent[1].temperature).toBe(0.3)
    button('再試一次').click()
    await vi.waitFor(() => expect(sayings()).toEqual(['すみません']))
  })

  it('ignores a second question while one runs', async () => {
    const fw = new FakeFw()
    const reply = deferred<string>()
    fw.on('chat_complete', () => reply.promise)
    open(fw)
    await ask('謝謝')
    expect(document.querySelectorAll('.quick-load .skel')).toHaveLength(3)
    await ask('再見')
    expect(fw.count('chat_complete')).toBe(1)
    reply.resolve(answer({ ja: 'ありがとう' }))
    await vi.waitFor(() => expect(sayings()).toEqual(['ありがとう']))

  })

  it('adds a saying through quick add, tells the main window, and Escape closes the panel before the window', async () => {
    const fw = new FakeFw()
    const chat = scriptChat(fw)
    chat.queue.push(
      answer({ ja: '割引', kana: 'わりびき', zh: '打折' }),
      JSON.stringify({
        words: [{ input: '割引', japanese: ['割引'], kana: ['わりびき'], reading: ['waribiki'], chinese: '打折', level: 'N3' }],
      }),
    )
    const { lexicon } = open(fw)
    await ask('打折')
    await vi.waitFor(() => expect(sayings()).toEqual(['割引']))
    button('加入單字庫').click()
    await vi.waitFor(() => expect(document.querySelectorAll('.qa-row')).toHaveLength(1))
    // Escape first closes the panel and shows the answer again
    escape()
    await nextTick()
    expect(document.querySelector('.qa')).toBeNull()
    expect(fw.count('hide_quick')).toBe(0)
    expect(sayings()).toEqual(['割引'])

    chat.queue.push(
      JSON.stringify({
        words: [{ input: '割引', japanese: ['割引'], kana: ['わりびき'], reading: ['waribiki'], chinese: '打折', level: 'N3' }],
      }),
    )
    button('加入單字庫').click()
    await vi.waitFor(() => expect(button('加入 1 個')).toBeTruthy())
    button('加入 1 個').click()
    await vi.waitFor(() => expect(fw.emitted.map((e) => e.event)).toEqual(['lexicon-changed']))
    expect(lexicon.words.map((x) => x.japanese[0])).toContain('割引')
    expect(document.querySelector('.qa')).toBeNull()
    expect(document.querySelector('.saying .pill')?.textContent).toBe('已在單字庫')

    escape()
    await nextTick()
    expect(fw.count('hide_quick')).toBe(1)
  })

  it('opens the lexicon in the main window for the manual form', async () => {
    const fw = new FakeFw()
    const chat = scriptChat(fw)
    chat.queue.push(answer({ ja: '駅', kana: 'えき', zh: '車站' }), { fail: '尚未設定 AI 金鑰' })
    open(fw)
    await ask('車站')
    await vi.waitFor(() => expect(sayings()).toEqual(['駅']))
    button('加入單字庫').click()
    await vi.waitFor(() => expect(button('手動填寫')).toBeTruthy())
    button('手動填寫').click()
    expect(fw.calls.find((c) => c.command === 'open_main')?.args).toEqual({ path: '/lexicon' })
  })
})
