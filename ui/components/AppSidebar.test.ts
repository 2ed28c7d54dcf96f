import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, reactive } from 'vue'
import type { Router } from 'vue-router'
import { FakeNative } from '../testing/fakeNative'
import type { Write } from '../lib/studyData'
import { word } from '../testing/wordFixture'
import { deferred, FakeFw } from '../testing/fakeFw'
import { mount, type Mounted } from '../testing/mount'
import type {
  AccountSource,
  TalkProgress,
  TalkScenario,
  TalkSource,
  UsageSource,
  VoiceSource,
} from './sidebarSources'

const native = vi.hoisted(() => ({ fake: null as unknown as FakeNative }))
vi.mock('../lib/native', () => ({
  inApp: () => native.fake?.inApp ?? true,
  invoke: (command: string, args?: Record<string, unknown>) => native.fake.invoke(command, args),
}))

// The later parts of the app, faked per test; null is how they stand today.
const sources = vi.hoisted(() => ({
  talk: null as TalkSource | null,
  voice: null as VoiceSource | null,
  account: null as AccountSource | null,
  usage: null as UsageSource | null,
}))
vi.mock('./sidebarSources', async (original) => ({
  ...(await original<typeof import('./sidebarSources')>()),
  useTalkSource: () => sources.talk,
  useVoiceSource: () => sources.voice,
  useAccountSource: () => sources.account,
  useUsageSource: () => sources.usage,
}))

const TODAY = new Date(2025, 2, 5, 10, 0)
const card = (due: string) => ({ due, interval: 1, ease: 2.5, reps: 1, lapses: 0, last: '' })
// A word without a problem, and one without examples (a problem).
const clean = (id: string) =>
  word({ id, japanese: [id], kana: ['ねこ'], reading: ['neko'], examples: [{ japanese: id + 'がいる', chinese: '' }] })
const flawed = (id: string) => word({ id, japanese: [id], kana: ['いぬ'], reading: ['inu'] })
const imported: Write = { kind: 'setMeta', key: 'dictSchema', value: 2 }
const day = (d: string): Write => ({ kind: 'putDay', day: d, items: 3, right: 2, talks: 0 })

let w: Mounted | undefined
let router: Router

/** A fresh page over a database holding `seed`, with the sidebar mounted at `path`. */
async function sidebar(seed: Write[] = [], { path = '/', load = true } = {}) {
  native.fake = new FakeNative()
  await native.fake.db.write([imported, ...seed])
  vi.resetModules()
  const { createPinia } = await import('pinia')
  const { createMemoryHistory } = await import('vue-router')
  const { createAppRouter } = await import('../router')
  const AppSidebar = (await import('./AppSidebar.vue')).default
  const pinia = createPinia()
  router = createAppRouter(createMemoryHistory())
  await router.push(path)
  w = mount(AppSidebar, { plugins: [pinia, router] })
  const ui = (await import('../stores/ui')).useUiStore(pinia)
  const study = (await import('../stores/study')).useStudyStore(pinia)
  const lexicon = (await import('../stores/lexicon')).useLexiconStore(pinia)
  const profile = (await import('../stores/profile')).useProfileStore(pinia)
  if (load) await Promise.all([study.load(), lexicon.load(), profile.load()])
  await nextTick()
  return { el: w.el, pinia, ui, study, lexicon }
}

const $ = (sel: string) => w!.el.querySelector(sel) as HTMLElement | null
const $$ = (sel: string) => Array.from(w!.el.querySelectorAll<HTMLElement>(sel))
const text = (sel: string) => $(sel)?.textContent?.trim() ?? null
const item = (label: string) => $$('.nav-item').find((a) => a.querySelector('.lbl')?.textContent === label)!
const count = (label: string) => item(label).querySelector('.count')?.textContent ?? null
// a page loads on its first visit; on a busy machine that takes a while
const arrived = (path: string) =>
  vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe(path), { timeout: 15_000 })

beforeEach(() => {
  localStorage.clear()
  vi.useFakeTimers({ toFake: ['Date'] })
  vi.setSystemTime(TODAY)
  Object.assign(sources, { talk: null, voice: null, account: null, usage: null })
})
afterEach(() => {
  w?.unmount()
  w = undefined
  vi.useRealTimers()
  delete window.__fw
})

describe('layout', () => {
  it('runs from the drag strip with our window buttons to the footer', async () => {
    await sidebar()
    const aside = w!.el.firstElementChild as HTMLElement
    expect(aside.tagName).toBe('ASIDE')
    expect(aside.className).toBe('sidebar')
    expect(Array.from(aside.children, (e) => e.className)).toEqual(['traffic', 'side-search', 'nav', 'ms-dock', 'side-foot'])
    expect($('.traffic')!.hasAttribute('data-drag-region')).toBe(true)
    expect($$('.traffic > .dot')).toHaveLength(3)
    expect($$('[data-window-control]').map((b) => [b.dataset.windowControl, b.getAttribute('aria-label')])).toEqual([
      ['close', '關閉'],
      ['minimize', '最小化'],
      ['maximize', '最大化'],
    ])
    expect($$('.nav-group').map((g) => g.textContent)).toEqual(['學習', '資料'])
    expect($$('.nav-item .lbl').map((l) => l.textContent)).toEqual(['今日', '學習報告', '對話家教', '練習場', '認識的人', '單字庫'])
    expect(text('.side-search')).toBe('搜尋或下指令Ctrl+K')
  })

  it('opens the palette afresh, whatever was preset before', async () => {
    const { ui } = await sidebar()
    ui.palettePreset = '讓 AI 整理動詞'
    ui.paletteRun = true
    $('.side-search')!.click()
    expect([ui.paletteOpen, ui.palettePreset, ui.paletteRun]).toEqual([true, '', false])
  })
})

describe('counts', () => {
  it('show nothing at all while there is nothing to count', async () => {
    sources.talk = fakeTalk([])
    await sidebar([{ kind: 'putWords', words: [clean('猫')] }, { kind: 'putCard', wordId: '猫', card: card('2025-03-09') }])
    expect($$('.count')).toEqual([])
  })

  it('count due words still in the lexicon, entries with problems and remembered residents', async () => {
    sources.talk = fakeTalk([])
    Object.assign(sources.talk.memories, { sato: { facts: [] }, ito: { facts: [] } })
    const { lexicon } = await sidebar([
      { kind: 'putWords', words: [clean('猫'), clean('鳥'), flawed('犬')] },
      { kind: 'putCard', wordId: '猫', card: card('2025-03-05') },
      { kind: 'putCard', wordId: '犬', card: card('2025-03-01') },
      { kind: 'putCard', wordId: '鳥', card: card('2025-03-06') }, // due tomorrow
      { kind: 'putCard', wordId: 'gone', card: card('2025-03-01') }, // its word was deleted
    ])
    // The entry checks run in slices after the load; the due count is there at once.
    expect([count('今日'), count('單字庫'), count('認識的人')]).toEqual(['2', null, '2'])
    await vi.waitFor(() => expect(count('單字庫')).toBe('1 待修'))
    expect(count('學習報告')).toBeNull()

    await lexicon.deleteWord('猫')
    await nextTick()
    expect([count('今日'), count('單字庫')]).toEqual(['1', '1 待修'])
    await lexicon.deleteWord('犬')
    await nextTick()
    expect([count('今日'), count('單字庫')]).toEqual([null, null])
  })
})

describe('learner card', () => {
  it.each([
    ['before anything is loaded', [], false, null, 'N5'],
    ['with level N4 and a 3-day streak', [day('2025-03-05'), day('2025-03-04'), day('2025-03-03')], true, 'Mei', 'N4・連續 3 天'],
    ['with level N4 and no streak', [day('2025-03-02')], true, 'Mei', 'N4'],
    ['with a streak ending yesterday', [day('2025-03-04')], true, 'Mei', 'N4・連續 1 天'],
  ] as const)('%s', async (_, days, load, name, line) => {
    await sidebar(
      [...days, { kind: 'setMeta', key: 'level', value: 'N4' }, { kind: 'setMeta', key: 'profile', value: { name: 'Mei' } }],
      { load },
    )
    if (name) expect(text('.side-me .me-name')).toBe(name)
    expect(text('.side-me .me-line')).toBe(line)
    expect($('.side-me')!.title).toBe('帳號與用量')
  })

  it.each(['', '\u3000 '])('calls a learner with the name %j "我"', async (name) => {
    await sidebar([{ kind: 'setMeta', key: 'profile', value: { name } }])
    expect(text('.side-me .me-name')).toBe('我')
  })
})

describe('navigation', () => {
  it.each([
    ['學習報告', '/report'],
    ['對話家教', '/talk'],
    ['練習場', '/practice'],
    ['認識的人', '/people'],
    ['單字庫', '/lexicon'],
    ['今日', '/'],
  ])('"%s" opens %s and is the one item marked', async (label, path) => {
    await sidebar([], { path: path === '/' ? '/settings' : '/' })
    item(label).click()
    await arrived(path)
    await nextTick()
    expect($$('.nav-item.router-link-active').map((a) => a.textContent)).toEqual([label])
  })

  it('keeps the lexicon marked under a query, and nothing marked on the settings page', async () => {
    await sidebar([], { path: '/lexicon?filter=issue' })
    expect($$('.router-link-active.nav-item').map((a) => a.textContent)).toEqual(['單字庫'])
    $('.side-foot a.btn')!.click()
    await arrived('/settings')
    await nextTick()
    expect($$('.nav-item.router-link-active')).toEqual([])
    expect($('.side-foot a.btn')!.title).toBe('設定與診斷')
  })
})

describe('update button', () => {
  // The updater plug-in offering 1.4.0, with a download that waits for the test.
  async function offering(body = '') {
    const fw = new FakeFw().install()
    const download = deferred()
    let next: unknown = { rid: 7, currentVersion: '1.0.2', version: '1.4.0', date: null, body }
    fw.on('plugin:updater|check', () => next).on('plugin:updater|download_and_install', () => download.promise)
    const s = await sidebar()
    const update = (await import('../stores/update')).useUpdateStore(s.pinia)
    const check = async (answer: unknown = next) => {
      next = answer
      await update.refresh()
      await nextTick()
    }
    const progress = (event: string, data: unknown) => fw.fire('updater:progress', { rid: 7, event, data })
    return { fw, update, check, progress }
  }

  it('is there only while an update is on offer', async () => {
    const { check } = await offering()
    expect($('.side-update')).toBeNull()
    await check()
    expect(text('.side-update')).toBe('更新到 1.4.0')
    expect($('.side-update')!.title).toBe('新版本 1.4.0')
    expect($('.side-update use')!.getAttribute('href')).toBe('#i-import')
    // after the navigation and the mascot's dock, before the footer
    expect($('.side-update')!.previousElementSibling!.className).toBe('ms-dock')
    await check(null)
    expect($('.side-update')).toBeNull()
  })

  it('installs on a click and stays, disabled, following the download', async () => {
    const { fw, check, progress } = await offering('修正錄音問題')
    await check()
    const btn = $('.side-update') as HTMLButtonElement
    expect(btn.title).toBe('修正錄音問題')
    btn.click()
    await vi.waitFor(() => expect(fw.listening('updater:progress')).toBe(1))
    expect(fw.count('plugin:updater|download_and_install')).toBe(1)
    await nextTick()
    expect([btn.disabled, btn.textContent!.trim()]).toEqual([true, '下載更新中⋯'])
    progress('Started', { contentLength: 200 })
    progress('Progress', { chunkLength: 84 })
    await nextTick()
    expect([btn.isConnected, btn.disabled, btn.textContent!.trim()]).toEqual([true, true, '下載更新中 42%'])
    btn.click()
    expect(fw.count('plugin:updater|download_and_install')).toBe(1)
  })
})

describe('account popover', () => {
  const usage = () => ({ refresh: vi.fn() })

  it('signed out: opens from the learner card, offers sign-in and closes on the scrim', async () => {
    sources.usage = usage()
    const { ui } = await sidebar()
    expect($('.usage-pop')).toBeNull()
    $('.side-me')!.click()
    await nextTick()
    expect($('.side-me')!.classList.contains('on')).toBe(true)
    expect([text('.pop-account b'), text('.pop-account small')]).toEqual(['尚未登入', '登入後可以上傳學習存檔'])
    expect($('.pop-account .pill')).toBeNull()
    expect($$('.usage-pop button').map((b) => b.textContent!.trim())).toEqual(['登入與設定'])
    expect(sources.usage!.refresh).toHaveBeenCalledWith()

    // not a dialog: Escape leaves it, and it counts for nothing
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    await nextTick()
    expect(ui.modalDepth).toBe(0)
    expect($('.usage-pop')).not.toBeNull()

    ;($('.usage-scrim') as HTMLElement).click()
    await nextTick()
    expect([$('.usage-pop'), $('.usage-scrim'), $('.side-me')!.classList.contains('on')]).toEqual([null, null, false])
    // closing asks for no figures
    expect(sources.usage!.refresh).toHaveBeenCalledTimes(1)
  })

  it('the learner card closes it again, and its button leads to the settings', async () => {
    await sidebar()
    $('.side-me')!.click()
    await nextTick()
    $('.side-me')!.click()
    await nextTick()
    expect($('.usage-pop')).toBeNull()
    $('.side-me')!.click()
    await nextTick()
    $('.usage-pop .pop-btn')!.click()
    await arrived('/settings')
    expect($('.usage-pop')).toBeNull()
  })

  it('signed in: shows the account and signs out, after which it reads signed out at once', async () => {
    const account = reactive({
      user: { name: '林美玲', email: 'mei@example.com', isAdmin: true } as AccountSource['user'],
      logout: vi.fn(() => {
        account.user = null
        return new Promise(() => {}) // the native sign-out is still running
      }),
    })
    sources.account = account
    await sidebar()
    $('.side-me')!.click()
    await nextTick()
    expect([text('.pop-account b'), text('.pop-account small'), text('.pop-account .pill.ok')]).toEqual([
      '林美玲',
      'mei@example.com',
      '管理者',
    ])
    expect($$('.usage-pop button').map((b) => b.textContent!.trim())).toEqual(['帳號、同步與設定', '登出'])
    $('.usage-pop .pop-out')!.click()
    await nextTick()
    expect(account.logout).toHaveBeenCalledTimes(1)
    expect($('.usage-pop')).toBeNull()
    $('.side-me')!.click()
    await nextTick()
    expect(text('.pop-account b')).toBe('尚未登入')
    expect($('.usage-pop .pop-out')).toBeNull()
  })

  it('hides the pill for an account that is not an administrator', async () => {
    sources.account = reactive({ user: { name: 'Kai', email: 'k@example.com', isAdmin: false }, logout: vi.fn() })
    await sidebar()
    $('.side-me')!.click()
    await nextTick()
    expect($('.pop-account .pill')).toBeNull()
  })
})

// ---- recent talks -------------------------------------------------------------

const DAY = 86_400_000
const now = TODAY.getTime()

function scenario(id: string, createdAt: number, extra: Partial<TalkScenario> = {}): TalkScenario {
  return { id, title: id + 'の会話', createdAt, residentId: 'sato', role: { name: '佐藤', gender: 'm' }, ...extra }
}

/** The talk store as the sidebar sees it: `use` moves a talk to the front, as the store does. */
function fakeTalk(recent: TalkScenario[], progress: Record<string, TalkProgress> = {}) {
  const t = reactive({
    recent,
    currentId: null as string | null,
    get current(): TalkScenario | null {
      return t.recent.find((s) => s.id === t.currentId) ?? null
    },
    memories: {} as Record<string, unknown>,
    progressOf: (id: string) => progress[id] ?? null,
    use: vi.fn((s: TalkScenario) => {
      t.currentId = s.id
      t.recent = [s, ...t.recent.filter((x) => x.id !== s.id)]
    }),
  })
  return t
}

const rows = () => $$('.recent-list .nav-item.recent')
const titles = () => rows().map((r) => r.textContent!.trim())

describe('recent talks', () => {
  it('a first-time learner sees no header and no list', async () => {
    sources.talk = fakeTalk([])
    await sidebar()
    expect($$('.nav-group').map((g) => g.textContent)).toEqual(['學習', '資料'])
    expect($('.recent-list')).toBeNull()
  })

  it('sort by the last saved line, else by creation, newest first', async () => {
    sources.talk = fakeTalk(
      [
        scenario('yesterday', now - DAY), // never started
        scenario('old', now - 30 * DAY), // talked today
        scenario('ended', now - 3 * DAY),
        scenario('tie-a', now - 2 * DAY),
        scenario('tie-b', now - 2 * DAY),
      ],
      {
        old: { mine: 4, ended: false, at: now - 60_000 },
        ended: { mine: 9, ended: true, at: now - 5 * DAY },
      },
    )
    await sidebar()
    expect($$('.nav-group').map((g) => g.textContent)).toEqual(['學習', '資料', '最近的對話'])
    expect(titles()).toEqual(['oldの会話', 'yesterdayの会話', 'tie-aの会話', 'tie-bの会話', 'endedの会話'])
    expect(rows().map((r) => [r.title, !!r.querySelector('.live')])).toEqual([
      ['聊到第 4 句，點一下接著聊', true],
      ['還沒開始', false],
      ['還沒開始', false],
      ['還沒開始', false],
      ['已結束', false],
    ])
    expect(rows()[0].querySelector('.live')!.getAttribute('title')).toBe('還沒結束')
    const label = rows()[0].querySelector('.lbl')!
    expect([label.classList.contains('ja'), label.getAttribute('lang')]).toEqual([true, 'ja'])
  })

  it('a free scene without a resident gets a drawn avatar from the role', async () => {
    sources.talk = fakeTalk([scenario('free', now, { residentId: undefined, role: { name: '店員', gender: 'f' } })])
    await sidebar()
    const av = rows()[0].querySelector('.r-av') as HTMLElement
    expect(av.querySelector('img')).toBeNull()
    expect(av.querySelector('svg.r-bust')).not.toBeNull()
    expect(av.style.width).toBe('18px')
  })

  it('a click makes the talk current and opens its session page', async () => {
    const talk = fakeTalk([scenario('a', now - DAY), scenario('b', now - 2 * DAY)])
    sources.talk = talk
    await sidebar([], { path: '/practice' })
    rows()[1].click()
    expect(talk.use).toHaveBeenCalledWith(expect.objectContaining({ id: 'b' }))
    await arrived('/talk/session?talk=b')
    await nextTick()
    expect(rows().map((r) => r.classList.contains('on'))).toEqual([false, true])
    // the order follows talk activity, not the store's order
    expect(titles()).toEqual(['aの会話', 'bの会話'])
  })

  it('on the session page a click on another talk brings a fresh page; on the shown one, nothing', async () => {
    const talk = fakeTalk([scenario('a', now - DAY), scenario('b', now - 2 * DAY)])
    talk.currentId = 'a'
    sources.talk = talk
    await sidebar([], { path: '/talk' })
    await router.push('/talk/session')
    await nextTick()
    expect(rows().map((r) => r.classList.contains('on'))).toEqual([true, false])
    const before = router.currentRoute.value.fullPath

    rows()[0].click()
    await nextTick()
    expect(talk.use).not.toHaveBeenCalled()
    expect(router.currentRoute.value.fullPath).toBe(before)

    rows()[1].click()
    await arrived('/talk/session?talk=b')
    await nextTick()
    expect(rows().map((r) => r.classList.contains('on'))).toEqual([false, true])
    // the switch replaced the page rather than stacking a stale one behind it
    router.back()
    await arrived('/talk')
  })
})

describe('voice switch', () => {
  function fakeVoice(status: VoiceSource['voiceStatus'], autoRead = false) {
    return reactive({
      voiceStatus: status,
      voiceProviderLabel: 'Vertex',
      autoRead,
      stopSpeaking: vi.fn(),
      refreshVoiceStatus: vi.fn(() => new Promise(() => {})), // never awaited
    })
  }

  it('is absent until the speech layer offers it', async () => {
    await sidebar()
    expect($('#speakBtn')).toBeNull()
  })

  it.each([
    ['unknown', false, '語音尚未設定（到設定與診斷填入金鑰）', false],
    ['down', false, '語音尚未設定（到設定與診斷填入金鑰）', true],
    ['ok', true, '語音：Vertex Gemini TTS・自動朗讀開', false],
    ['ok', false, '語音：Vertex Gemini TTS・自動朗讀關', false],
  ] as const)('status %s, auto-read %s: titled "%s"', async (status, on, title, off) => {
    sources.voice = fakeVoice(status, on)
    await sidebar()
    const btn = $('#speakBtn')!
    expect([btn.title, btn.classList.contains('off'), btn.className.includes('btn plain icon')]).toEqual([title, off, true])
    expect(btn.querySelector('use')!.getAttribute('href')).toBe(on ? '#i-volume' : '#i-mute')
  })

  it('a click flips auto-read, stops a playing clip only when turned off, and says so', async () => {
    const voice = fakeVoice('ok', false)
    sources.voice = voice
    const { ui } = await sidebar()
    $('#speakBtn')!.click()
    expect([voice.autoRead, voice.stopSpeaking.mock.calls.length, voice.refreshVoiceStatus.mock.calls.length]).toEqual([true, 0, 1])
    expect(ui.toast).toMatchObject({ msg: '自動朗讀已開啟', icon: 'volume' })
    $('#speakBtn')!.click()
    expect([voice.autoRead, voice.stopSpeaking.mock.calls.length, voice.refreshVoiceStatus.mock.calls.length]).toEqual([false, 1, 2])
    expect(ui.toast).toMatchObject({ msg: '自動朗讀已關閉', icon: 'mute' })
  })
})
