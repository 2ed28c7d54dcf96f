import { createPinia, setActivePinia } from 'pinia'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { RouterView, createMemoryHistory, createRouter, type Router } from 'vue-router'
import { fixPassTitle, tidyVerbsTitle } from '../lib/lexiconAi'
import { duplicatesTitle } from '../lib/palette'
import { useLexiconStore } from '../stores/lexicon'
import { useUiStore } from '../stores/ui'
import { FakeFw, deferred } from '../testing/fakeFw'
import { scriptChat } from '../testing/fakeChat'
import { mount, type Mounted } from '../testing/mount'
import { word } from '../testing/wordFixture'
import CommandPalette from './CommandPalette.vue'

const Page = defineComponent(() => () => h('div'))
const Host = defineComponent(() => {
  const ui = useUiStore()
  return () => [h(RouterView), ui.paletteOpen ? h(CommandPalette) : null]
})

// An entry without problems, and ones the check flags (no example sentence).
const clean = (id: string, ja: string, zh: string) =>
  word({ id, japanese: [ja], kana: ['かな'], reading: ['kana'], chinese: zh, examples: [{ japanese: ja + 'です', chinese: zh }] })
const noExample = (id: string) => word({ id, japanese: [id], kana: ['かな'], reading: ['kana'], chinese: '字' })

let w: Mounted | undefined
afterEach(() => {
  w?.unmount()
  w = undefined
  delete window.__fw
})

async function open(opts: { words: ReturnType<typeof word>[]; path?: string; preset?: string; run?: boolean; fw?: FakeFw }) {
  const fw = (opts.fw ?? new FakeFw()).on('db_write', () => null).install()
  const pinia = createPinia()
  setActivePinia(pinia)
  const lexicon = useLexiconStore()
  lexicon.words = opts.words
  lexicon.status = 'ready'
  const router: Router = createRouter({
    history: createMemoryHistory(),
    routes: ['/', '/lexicon', '/talk', '/talk/session'].map((path) => ({ path, component: Page })),
  })
  await router.push(opts.path ?? '/')
  const ui = useUiStore()
  ui.openPalette(opts.preset ?? '', opts.run ?? false)
  w = mount(Host, { plugins: [pinia, router] })
  await router.isReady()
  await nextTick()
  return { fw, lexicon, ui, router }
}

const field = () => document.querySelector('.pal-in input') as HTMLInputElement
const itemTexts = () => [...document.querySelectorAll('.pal-item')].map((b) => b.textContent?.trim())
const onIndex = () => [...document.querySelectorAll('.pal-item')].findIndex((b) => b.classList.contains('on'))
const button = (text: string) =>
  [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement

function type(text: string) {
  field().value = text
  field().dispatchEvent(new InputEvent('input'))
  return nextTick()
}
function key(k: string, init: KeyboardEventInit = {}) {
  const e = new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true, ...init })
  field().dispatchEvent(e)
  return nextTick()
}
const info = () => document.querySelector('.pal-list .empty-note')?.textContent

describe('CommandPalette list', () => {
  it('shows the six commands under one heading, wraps the arrows and chooses with Enter', async () => {
    const { router, ui } = await open({ words: [clean('neko', '猫', '貓')] })
    expect(document.activeElement).toBe(field())
    expect([...document.querySelectorAll('.pal-sec')].map((s) => s.textContent)).toEqual(['指令'])
    expect(document.querySelectorAll('.pal-item')).toHaveLength(6)
    await key('ArrowUp')
    expect(onIndex()).toBe(5)
    await key('ArrowDown')
    expect(onIndex()).toBe(0)
    await key('ArrowDown')
    await key('ArrowDown')
    expect(onIndex()).toBe(2)
    // typing starts the highlight over
    await type('')
    expect(onIndex()).toBe(0)
    await key('Enter')
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe('/talk?random=1'))
    expect(ui.paletteOpen).toBe(false)
  })

  it('hands the typed text on: add form, assistant, scenario and the word itself', async () => {
    const cases: [string, string, string, (ui: ReturnType<typeof useUiStore>) => unknown, unknown][] = [
      ['猫、犬', '/', '/lexicon', (ui) => ui.pendingAdd, '猫、犬'],
      ['猫、' + 'あ'.repeat(13), '/', '/lexicon', (ui) => [ui.agentPrompt, ui.agentOpen], ['猫、' + 'あ'.repeat(13), true]],
      ['海邊的咖啡店', '/talk', '/talk?describe=%E6%B5%B7%E9%82%8A%E7%9A%84%E5%92%96%E5%95%A1%E5%BA%97', () => null, null],
    ]
    for (const [text, path, target, read, expected] of cases) {
      const { router, ui } = await open({ words: [clean('neko', '猫', '貓')], path })
      await type('  ' + text + ' ')
      await key('Enter')
      await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe(target))
      expect(read(ui)).toEqual(expected)
      w!.unmount()
      w = undefined
    }
    const { router } = await open({ words: [clean('neko', '猫', '貓')] })
    await type('猫')
    expect(itemTexts()[3]).toContain('猫')
    ;(document.querySelectorAll('.pal-item')[3] as HTMLButtonElement).click()
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe('/lexicon?select=neko'))
  })

  it('keeps the committed text while an input method composes, and ignores its Enter', async () => {
    const { router } = await open({ words: [] })
    field().value = 'ねこ'
    field().dispatchEvent(new InputEvent('input', { isComposing: true }))
    await nextTick()
    expect(document.querySelectorAll('.pal-item')).toHaveLength(6)
    await key('Enter', { isComposing: true })
    await key('ArrowDown', { keyCode: 229 })
    expect(onIndex()).toBe(0)
    expect(router.currentRoute.value.fullPath).toBe('/')
    field().dispatchEvent(new CompositionEvent('compositionend'))
    await nextTick()
    expect(itemTexts()[0]).toContain('把「ねこ」加入單字庫')
  })
})

describe('CommandPalette jobs', () => {
  it('fixes problem words: progress, review sorted by the lexicon, apply and the toast', async () => {
    const fw = new FakeFw()
    const chat = scriptChat(fw)
    chat.queue.push(
      JSON.stringify({
        edits: [
          { id: 'b', patch: { chinese: '字典' }, why: '' },
          { id: 'a', patch: { examples: [{ japanese: 'aです', chinese: '是a' }] }, why: '補上例句' },
        ],
      }),
    )
    const words = [noExample('a'), clean('ok', '猫', '貓'), noExample('b')]
    const { lexicon, router, ui } = await open({ words, preset: fixPassTitle, run: true, fw })
    await vi.waitFor(() => expect(document.querySelectorAll('.diff')).toHaveLength(2))
    expect(ui.paletteRun).toBe(false)
    expect(chat.sent[0]).toMatchObject({ json: true, temperature: 0.2, careful: true, maxTokens: 6000 })
    expect([...document.querySelectorAll('.diff .w')].map((e) => e.textContent)).toEqual(['a', 'b'])
    expect(document.querySelector('.diff .chg')?.textContent).toContain('例句')
    expect(document.querySelector('.diff .why')?.textContent).toBe('補上例句')
    expect(document.querySelector('.modal-f .muted')?.textContent).toBe('已選 2 / 2 筆')
    // unticking everything disables apply and Ctrl+Enter
    button('全不選').click()
    await nextTick()
    expect(button('套用 Ctrl+↩').disabled).toBe(true)
    await key('Enter', { ctrlKey: true })
    expect(ui.paletteOpen).toBe(true)
    button('全選').click()
    await nextTick()
    ;(document.querySelectorAll('.diff input')[1] as HTMLInputElement).click()
    await nextTick()
    expect(document.querySelector('.modal-f .muted')?.textContent).toBe('已選 1 / 2 筆')
    await key('Enter', { ctrlKey: true })
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe('/lexicon?filter=edited'))
    expect(ui.paletteOpen).toBe(false)
    expect(ui.toast.msg).toBe('已套用 1 筆變更，可在變更紀錄還原')
    expect(lexicon.history[0].label).toBe('AI 修正資料問題')
    expect(lexicon.byId.get('a')?.examples).toEqual([{ japanese: 'aです', chinese: '是a' }])
    expect(lexicon.byId.get('b')?.chinese).toBe('字')
  })

  it('ends without an AI call when nothing has a problem, and when nothing is duplicated', async () => {
    for (const preset of [fixPassTitle, duplicatesTitle]) {
      const fw = new FakeFw()
      const chat = scriptChat(fw)
      await open({ words: [clean('a', '猫', '貓'), clean('b', '犬', '狗')], preset, run: true, fw })
      await vi.waitFor(() => expect(info()).toBe('沒有需要變更的項目。'))
      expect(chat.sent).toHaveLength(0)
      w!.unmount()
      w = undefined
    }
  })

  it('proposes the later duplicates and applies them under the command title', async () => {
    const words = [clean('a', '猫', '貓'), clean('b', '猫', '貓'), clean('x', '犬', '狗'), clean('c', '猫', '貓')]
    const { lexicon } = await open({ words, preset: duplicatesTitle, run: true })
    await vi.waitFor(() => expect(document.querySelectorAll('.diff')).toHaveLength(2))
    expect([...document.querySelectorAll('.diff .why')].map((e) => e.textContent)).toEqual(['與 a 重複', '與 a 重複'])
    button('套用 Ctrl+↩').click()
    await vi.waitFor(() => expect(lexicon.words.map((x) => x.id)).toEqual(['a', 'x']))
    expect(lexicon.history[0].label).toBe(duplicatesTitle)
  })

  it('stops after the running batches and says how far it got', async () => {
    const fw = new FakeFw()
    const replies = [deferred<string>(), deferred<string>()]
    let n = 0
    fw.on('chat_complete', () => replies[n++].promise)
    // 20 problem words: two batches of 15 and 5, both started at once
    const words = Array.from({ length: 20 }, (_, i) => noExample('w' + i))
    await open({ words, preset: fixPassTitle, run: true, fw })
    await vi.waitFor(() => expect(document.querySelector('.pal-run-h')?.textContent).toContain('0 / 20'))
    expect(document.querySelector('.pal-run-h')?.textContent).toContain('AI 正在檢查 20 筆有問題的單字⋯')
    button('停止').click()
    replies[0].resolve('{"edits":[]}')
    replies[1].resolve('{"edits":[]}')
    await vi.waitFor(() => expect(info()).toBe('已停止，只看了 0 / 20 筆'))
  })

  it('shows the first failure when every batch failed, and the partial note otherwise', async () => {
    const fw = new FakeFw()
    const chat = scriptChat(fw)
    chat.queue.push({ fail: '尚未設定 AI 金鑰' })
    await open({ words: [noExample('a')], preset: fixPassTitle, run: true, fw })
    await vi.waitFor(() => expect(info()).toBe('AI 沒有完成：尚未設定 AI 金鑰'))
    expect(field().readOnly).toBe(true)
    w!.unmount()

    const fw2 = new FakeFw()
    const chat2 = scriptChat(fw2)
    // one batch of 15 fails, the other proposes nothing
    chat2.queue.push({ fail: '連線逾時' }, '{"edits":[]}')
    await open({ words: Array.from({ length: 16 }, (_, i) => noExample('w' + i)), preset: fixPassTitle, run: true, fw: fw2 })
    await vi.waitFor(() => expect(info()).toBe('另有 15 筆沒處理完：連線逾時'))
  })

  it('leaves a preset that names no command in the field, and runs the verb pass by its title', async () => {
    await open({ words: [], preset: '整理', run: true })
    expect(field().value).toBe('整理')
    expect(document.querySelectorAll('.pal-item').length).toBeGreaterThan(0)
    w!.unmount()
    w = undefined
    await open({ words: [clean('a', '猫', '貓')], preset: tidyVerbsTitle, run: true })
    await vi.waitFor(() => expect(info()).toBe('沒有需要變更的項目。'))
  })

  it('closing while a pass runs applies nothing and starts no further batch', async () => {
    const fw = new FakeFw()
    const first = deferred<string>()
    fw.on('chat_complete', () => first.promise)
    // 75 words: five batches, four start at once
    const words = Array.from({ length: 75 }, (_, i) => noExample('w' + i))
    const { ui, lexicon } = await open({ words, preset: fixPassTitle, run: true, fw })
    await vi.waitFor(() => expect(fw.count('chat_complete')).toBe(4))
    ui.paletteOpen = false
    await nextTick()
    first.resolve(JSON.stringify({ edits: [{ id: 'w0', patch: { chinese: '新' } }] }))
    await new Promise((r) => setTimeout(r, 0))
    expect(fw.count('chat_complete')).toBe(4)
    expect(lexicon.history).toHaveLength(0)
  })
})
