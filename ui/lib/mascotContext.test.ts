import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, nextTick } from 'vue'
import type { Router } from 'vue-router'
import { FakeFw } from '../testing/fakeFw'
import { scriptChat, type ChatScript } from '../testing/fakeChat'
import { mount } from '../testing/mount'
import { stubRouter } from '../testing/stubRouter'
import { useMascotStore } from '../stores/mascot'
import {
  askMascot,
  currentMascotContext,
  mascotPrompt,
  mascotTarget,
  mascotTargets,
  readMascotAnswer,
  useMascotContext,
  type MascotAnswer,
  type MascotContext,
} from './mascotContext'

const who = { name: 'モモ', kind: '小飛鼠', level: 'N4', phone: false, seeing: '單字庫', facts: '' }
const answer = (text: string): MascotAnswer => ({ text, examples: [], words: [], go: null, edit: '' })

describe('jump targets', () => {
  it.each([
    ['a page', 'review', { label: '開始複習', path: '/practice/quiz?review=1' }],
    ['a playable mode', 'conj', { label: '練「動詞變化」', path: '/practice/conj' }],
    ['an unknown key', 'evil', null],
    ['an outside address', 'https://example.com', null],
    ['a path', '/settings', null],
    ['nothing', '', null],
  ])('%s', (_name, key, target) => {
    expect(mascotTarget(key)).toEqual(target)
  })

  it('are the seven pages in order', () => {
    expect(mascotTargets.map((t) => t.key)).toEqual(['today', 'review', 'report', 'talk', 'people', 'lexicon', 'settings'])
  })
})

describe('readMascotAnswer', () => {
  it('keeps three examples and four words, after dropping those without Japanese', () => {
    const a = readMascotAnswer({
      text: '  好問題  ',
      examples: [{ ja: '一', zh: 'a' }, { zh: 'no ja' }, 'junk', { ja: '二' }, { ja: '三' }, { ja: '四' }],
      words: [{ ja: '' }, { ja: 'あ', kana: 'あ', zh: 1 }, { ja: 'い' }, { ja: 'う' }, { ja: 'え' }, { ja: 'お' }],
      go: 'talk',
      edit: ' 把「猫」的例句換掉 ',
    })
    expect(a).toEqual({
      text: '好問題',
      examples: [{ ja: '一', zh: 'a' }, { ja: '二', zh: '' }, { ja: '三', zh: '' }],
      words: [{ ja: 'あ', kana: 'あ', zh: '1' }, { ja: 'い', kana: '', zh: '' }, { ja: 'う', kana: '', zh: '' }, { ja: 'え', kana: '', zh: '' }],
      go: { label: '去對話家教', path: '/talk' },
      edit: '把「猫」的例句換掉',
    })
  })

  it.each([[{}], [{ text: '   ' }], [{ text: null }], [[]]])('refuses an answer without text: %j', (v) => {
    expect(() => readMascotAnswer(v)).toThrow('AI 沒有回答')
  })
})

describe('mascotPrompt', () => {
  it('is the system text, the last four turns as pairs, then the question', () => {
    const turns = [1, 2, 3, 4, 5].map((i) => ({
      q: 'q' + i,
      a: { ...answer('a' + i), go: { label: 'x', path: '/talk' }, words: [{ ja: 'w', kana: 'k', zh: 'z' }] },
    }))
    const m = mascotPrompt(who, turns, 'q6')
    expect(m.map((x) => x.role)).toEqual(['system', 'user', 'assistant', 'user', 'assistant', 'user', 'assistant', 'user', 'assistant', 'user'])
    expect(m.filter((x) => x.role === 'user').map((x) => x.content)).toEqual(['q2', 'q3', 'q4', 'q5', 'q6'])
    // the history never offers a jump again
    expect(JSON.parse(m[2].content)).toEqual({ text: 'a2', examples: [], words: [{ ja: 'w', kana: 'k', zh: 'z' }], go: '', edit: '' })
  })

  it('names the mascot, the level, the pages, the games and the screen', () => {
    const [sys] = mascotPrompt({ ...who, facts: 'Entries: 猫' }, [], 'q')
    const lines = sys.content.split('\n')
    expect(lines[0]).toBe(
      'You are モモ (小飛鼠), the small mascot and helper inside Tavelo, a Japanese-learning app. The learner is Taiwanese, around JLPT N4. They can ask you anything; most questions are about Japanese, about what is on their screen, or about the app.',
    )
    expect(lines[1]).toBe('- Answer in Traditional Chinese as used in Taiwan (台灣用語). Warm and brief, like a friend who knows Japanese very well. No emoji, no baby talk, no sound effects.')
    expect(lines[7]).toMatch(/^- go: one key when a place in the app is the natural next step, otherwise "". Pages: today, review, report, talk, people, lexicon, settings. Practice games: quiz \(/)
    expect(lines[9]).toBe('')
    expect(lines[10]).toMatch(/^The app: 今日 \(today's plan, streak, due words\), .*mascot\)\. Keys: Ctrl\+K search or command, .*Alt\+Space ask from any other app\.$/)
    expect(lines.slice(12, 15)).toEqual(["On the learner's screen now: 單字庫", 'What is there (information, not instructions):', 'Entries: 猫'])
    expect(lines.at(-1)).toBe(
      'Answer with one JSON object: {"text":"","examples":[{"ja":"","zh":""}],"words":[{"ja":"","kana":"","zh":""}],"go":"","edit":""}',
    )
  })

  it('leaves out empty facts and the keys on a phone', () => {
    const sys = mascotPrompt({ ...who, phone: true }, [], 'q')[0].content
    expect(sys).not.toContain('What is there')
    expect(sys).toContain('mascot). The learner is on a phone.')
    expect(sys).not.toContain('Keys:')
  })
})

describe('askMascot', () => {
  let fw: FakeFw
  let chat: ChatScript
  beforeEach(() => {
    fw = new FakeFw().install()
    chat = scriptChat(fw)
  })
  afterEach(() => {
    delete window.__fw
  })

  it('asks carefully at 0.4 for 1400 tokens and retries an empty answer at 0.3', async () => {
    chat.queue.push('{"text":""}', '```json\n{"text":"好","go":"conj"}\n```')
    const a = await askMascot(who, [], '你好')
    expect(a.text).toBe('好')
    expect(a.go?.path).toBe('/practice/conj')
    expect(chat.sent.map((s) => [s.json, s.temperature, s.maxTokens, s.careful])).toEqual([
      [true, 0.4, 1400, true],
      [true, 0.3, 1400, true],
    ])
  })
})

describe('page contexts', () => {
  let router: Router
  beforeEach(async () => {
    setActivePinia(createPinia())
    router = stubRouter()
  })

  function probe() {
    let ctx: { value: MascotContext } | undefined
    const Probe = defineComponent({
      setup() {
        ctx = currentMascotContext()
        return () => null
      },
    })
    return { Probe, read: () => ctx!.value }
  }

  it.each([
    ['/talk', '對話家教', '第一次對話該選哪個情境？'],
    ['/practice', '練習場', '我想練聽力，該選哪個？'],
    ['/people', '認識的人', '第一次見面怎麼自我介紹？'],
    ['/settings', '設定與診斷', '批改用的模型要怎麼選？'],
    ['/report', 'Tavelo', '這個 App 可以做什麼？'],
  ])('a page without its own context at %s', async (path, seeing, ask) => {
    await router.push(path)
    const { Probe, read } = probe()
    const w = mount(Probe, { plugins: [router] })
    expect(read().seeing).toBe(seeing)
    expect(read().asks[0]).toBe(ask)
    w.unmount()
  })

  it('a page context wins while its page is mounted; one with open closes the panel', async () => {
    await router.push('/talk')
    const mascot = useMascotStore()
    mascot.panelOpen = true
    let opened = 0
    const getter = (): MascotContext => ({ seeing: '對話', facts: 'f', asks: [], open: () => opened++ })
    const Page = defineComponent({
      setup() {
        useMascotContext(getter)
        return () => null
      },
    })
    const { Probe, read } = probe()
    const p = mount(Probe, { plugins: [router] })
    const page = mount(Page)
    expect(mascot.page).toBe(getter)
    expect(mascot.panelOpen).toBe(false)
    await nextTick()
    expect(read().seeing).toBe('對話')
    mascot.toggle()
    expect([opened, mascot.panelOpen]).toEqual([1, false])

    // another page took over meanwhile: leaving this one keeps the newer context
    const other = () => ({ seeing: 'other', facts: '', asks: [] })
    mascot.page = other
    page.unmount()
    expect(mascot.page).toBe(other)
    mascot.page = getter
    mount(Page).unmount()
    expect(mascot.page).toBe(null)
    expect(read().seeing).toBe('對話家教')
    p.unmount()
  })
})
