import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import type { Router } from 'vue-router'
import { deferred, FakeFw } from '../testing/fakeFw'
import { mount, type Mounted } from '../testing/mount'
import { stubRouter } from '../testing/stubRouter'
import { word } from '../testing/wordFixture'
import { useLexiconStore } from '../stores/lexicon'
import { useMascotStore, type MascotStore } from '../stores/mascot'
import { useUiStore } from '../stores/ui'
import MascotPanel from './MascotPanel.vue'

const spoken = vi.hoisted(() => [] as string[])
vi.mock('../lib/speech', () => ({
  useSpeak: () => async (text: string) => {
    spoken.push(text)
  },
}))

let w: Mounted
let fw: FakeFw
let router: Router
let mascot: MascotStore
const $ = <T extends HTMLElement = HTMLElement>(sel: string) => w.el.querySelector<T>(sel)
const $$ = (sel: string) => Array.from(w.el.querySelectorAll<HTMLElement>(sel))
const button = (label: string) => $$('button').find((b) => b.textContent!.trim() === label || b.title === label)
const mood = () => Array.from($('.ms-me svg')?.classList ?? []).find((c) => c.startsWith('m-'))
const field = () => $<HTMLTextAreaElement>('.ms-f textarea')!

async function type(text: string) {
  field().value = text
  field().dispatchEvent(new Event('input'))
  await nextTick()
}
function key(target: EventTarget, k: string, init: KeyboardEventInit = {}) {
  const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init })
  target.dispatchEvent(e)
  return e
}
const settle = async () => {
  await vi.advanceTimersByTimeAsync(0)
  await nextTick()
}

const answer = {
  text: '**割引**是打折。\n- 店裡常見\n<img src=x onerror="window.__pwned=1"><b>粗</b>',
  examples: [{ ja: '二割引です。', zh: '打八折。' }],
  words: [
    { ja: '割引', kana: 'わりびき', zh: '折扣' },
    { ja: '猫', kana: 'ねこ', zh: '貓' },
    { ja: 'セール', kana: 'セール', zh: '特價' },
  ],
  go: 'review',
  edit: '把「割引」加入單字庫',
}

beforeEach(async () => {
  localStorage.clear()
  spoken.length = 0
  // the clock stays real: Vue drops events stamped before a listener was attached
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
  setActivePinia(createPinia())
  fw = new FakeFw().install()
  fw.on('chat_complete', () => JSON.stringify(answer))
  mascot = useMascotStore()
  mascot.panelOpen = true
  useLexiconStore().words = [word({ japanese: ['猫'], kana: ['ねこ'] })]
  router = stubRouter()
  await router.push('/')
  w = mount(MascotPanel, { plugins: [router] })
})
afterEach(() => {
  w.unmount()
  vi.useRealTimers()
  delete window.__fw
})

describe('MascotPanel', () => {
  it('waves on opening, takes the focus, and shows what the page is', async () => {
    expect(mood()).toBe('m-wave')
    expect(document.activeElement).toBe(field())
    expect($('.ms-t')!.textContent).toBe('モモ正在看：Tavelo')
    expect(field().placeholder).toBe('什麼都可以問')
    expect($$('.wa-quick .chip').map((c) => c.textContent)).toEqual(['這個 App 可以做什麼？', '教我一句今天用得到的日文'])
    expect(button('清除')).toBeUndefined()
    await vi.advanceTimersByTimeAsync(2600)
    expect(mood()).toBe('m-idle')
    await type('割引')
    expect(mood()).toBe('m-listen')
  })

  it('shows the answer as text only: markup in it stays letters', async () => {
    await type('割引是什麼？')
    key(field(), 'Enter')
    await settle()
    expect($('.wa-q')!.textContent).toBe('割引是什麼？')
    const a = $('.wa-a')!
    expect(a.querySelector('img')).toBeNull()
    expect(Array.from(a.querySelectorAll('b'), (b) => b.textContent)).toEqual(['割引'])
    expect(Array.from(a.children, (c) => c.tagName)).toEqual(['P', 'LI', 'P'])
    expect(a.children[2].textContent).toBe('<img src=x onerror="window.__pwned=1"><b>粗</b>')
    expect((window as { __pwned?: number }).__pwned).toBeUndefined()
    expect(mood()).toBe('m-talk')
    expect(field().placeholder).toBe('繼續問⋯')
    expect(field().value).toBe('')
  })

  it('offers the examples, the words not yet in the lexicon and the answer’s actions', async () => {
    await mascot.ask('割引', { seeing: 'x', facts: '', asks: [] })
    await nextTick()
    const ex = $('.wa-ex')!
    expect(ex.querySelector('[lang="ja"]')!.textContent).toBe('二割引です。')
    ;(ex.querySelector('button[title="播放"]') as HTMLElement).click()
    expect(spoken).toEqual(['二割引です。'])
    // kana only when it differs; a plus only for words the lexicon lacks
    expect($$('.wa-rel').map((r) => [r.querySelector('b')!.textContent, r.querySelectorAll('.muted').length, !!r.querySelector('button')])).toEqual([
      ['割引', 1, true],
      ['猫', 1, false],
      ['セール', 0, true],
    ])
    expect($$('.ms-act button').map((b) => b.textContent!.trim())).toEqual(['交給單字庫 AI 助手', '開始複習'])
    expect(button('交給單字庫 AI 助手')!.title).toBe('AI 助手會列出要改的地方，你確認後才會存')
  })

  it.each([
    ['the target', '開始複習', '/practice/quiz?review=1', { agentPrompt: '', agentOpen: false, pendingAdd: '' }],
    ['the assistant', '交給單字庫 AI 助手', '/lexicon', { agentPrompt: '把「割引」加入單字庫', agentOpen: true, pendingAdd: '' }],
    ['the plus', '加入單字庫', '/lexicon', { agentPrompt: '', agentOpen: false, pendingAdd: '割引' }],
  ])('%s closes the panel and goes on', async (_name, label, path, uiState) => {
    const ui = useUiStore()
    ui.agentOpen = label === '加入單字庫'
    await mascot.ask('割引', { seeing: 'x', facts: '', asks: [] })
    await nextTick()
    button(label)!.click()
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe(path))
    expect(mascot.panelOpen).toBe(false)
    expect({ agentPrompt: ui.agentPrompt, agentOpen: ui.agentOpen, pendingAdd: ui.pendingAdd }).toEqual(uiState)
  })

  it('thinks while waiting, eats after 6 s, and cannot send twice', async () => {
    const d = deferred<string>()
    fw.on('chat_complete', () => d.promise)
    ;($$('.wa-quick .chip')[1] as HTMLElement).click()
    await nextTick()
    expect(mood()).toBe('m-think')
    expect($$('.wa-turn .ms-dots i')).toHaveLength(3)
    expect($('.wa-quick')).toBeNull()
    await type('再一個')
    expect(button('送出')!.hasAttribute('disabled')).toBe(true)
    key(field(), 'Enter')
    expect(fw.count('chat_complete')).toBe(1)
    await vi.advanceTimersByTimeAsync(6000)
    expect(mood()).toBe('m-eat')
    d.resolve(JSON.stringify({ text: '好' }))
    await settle()
    expect(mood()).toBe('m-talk')
  })

  it('is sorry about a failure and asks the same again', async () => {
    fw.on('chat_complete', () => {
      throw '尚未設定 Claude 金鑰'
    })
    await type('你好')
    button('送出')!.click()
    await settle()
    expect(mood()).toBe('m-sorry')
    expect($('.ms-err')!.textContent).toContain('尚未設定 Claude 金鑰')
    fw.on('chat_complete', () => JSON.stringify({ text: '你好！' }))
    button('再試一次')!.click()
    await settle()
    expect(fw.calls.map((c) => (c.args.messages as { content: string }[]).at(-1)!.content)).toEqual(['你好', '你好'])
    expect($('.wa-a')!.textContent).toBe('你好！')
  })

  it('keeps keys to itself: Enter sends, Shift+Enter and composing do not, Escape closes', async () => {
    const seen: string[] = []
    const spy = (e: KeyboardEvent) => seen.push(e.key)
    window.addEventListener('keydown', spy)
    try {
      await type('一')
      key(field(), 'Enter', { shiftKey: true })
      key(field(), 'Enter', { isComposing: true })
      expect(fw.count('chat_complete')).toBe(0)
      key(field(), 'x')
      key(field(), 'Escape', { isComposing: true })
      expect(mascot.panelOpen).toBe(true)
      key(field(), 'Escape')
      expect(mascot.panelOpen).toBe(false)
      expect(seen).toEqual([])
    } finally {
      window.removeEventListener('keydown', spy)
    }
  })

  it('clears the talk and gives the field back', async () => {
    await mascot.ask('一', { seeing: 'x', facts: '', asks: [] })
    await nextTick()
    field().blur()
    button('清除')!.click()
    await nextTick()
    expect(mascot.turns).toEqual([])
    expect($('.wa-turn')).toBeNull()
    expect(document.activeElement).toBe(field())
  })

  it('shows no figure when the mascot is off, and its label instead of the name', async () => {
    mascot.update({ on: false })
    await nextTick()
    expect($('.ms-me')).toBeNull()
    expect($('.ms-t b')!.textContent).toBe('問 AI')
  })
})
