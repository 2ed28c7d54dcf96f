import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { RouterView, type Router } from 'vue-router'
import { cityOf } from '../data/places'
import { residentById } from '../data/residents'
import { whereabouts } from '../lib/schedule'
import { phaseOf } from '../lib/sky'
import { useTalkStore } from '../stores/talk'
import { mount, type Mounted } from '../testing/mount'
import { stubRouter } from '../testing/stubRouter'

const chat = vi.hoisted(() => ({ replies: [] as (string | Error)[], sent: [] as unknown[] }))
vi.mock('../lib/ai', async (orig) => ({
  ...(await orig<typeof import('../lib/ai')>()),
  chatComplete: async (messages: unknown) => {
    chat.sent.push(messages)
    const r = chat.replies.shift()
    if (r === undefined) throw new Error('沒有設定這段對話的回覆')
    if (r instanceof Error) throw r
    return r
  },
}))
// No WebGL here: the map shows its list of places.
vi.mock('../town/TownScene', () => {
  throw new Error('no WebGL')
})

const designReply = JSON.stringify({ title: '常連', summary: '聊天', place: '店', you: '客人', goals: ['注文する', '話す'], targets: ['ビール'] })

// The shell recreates the page whenever the full path changes.
const Host = defineComponent({
  setup() {
    return () => [
      h('header', { id: 'toolbar' }),
      h(RouterView, null, { default: ({ Component, route }: { Component: unknown; route: { fullPath: string } }) => (Component ? h(Component as never, { key: route.fullPath }) : null) }),
    ]
  },
})

let w: Mounted | undefined
beforeEach(() => {
  chat.replies = []
  chat.sent = []
  localStorage.clear()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  w?.unmount()
  w = undefined
  vi.restoreAllMocks()
})

async function open(path: string): Promise<{ router: Router; talk: ReturnType<typeof useTalkStore> }> {
  const pinia = createPinia()
  setActivePinia(pinia)
  const talk = useTalkStore()
  talk.ready = true
  const router = stubRouter(['/talk'])
  await router.push(path)
  w = mount(Host, { plugins: [pinia, router] })
  await router.isReady()
  await vi.waitFor(() => expect(document.querySelector('.lb-side')).not.toBeNull())
  return { router, talk }
}

const $ = (sel: string) => document.querySelector<HTMLElement>(sel)
const buttonWith = (text: string) => [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent?.includes(text))

describe('talk lobby', () => {
  it('opens a place, designs with a resident there, shows the preview and starts the talk', async () => {
    const { router, talk } = await open('/talk')
    const phase = phaseOf(new Date().getHours())
    $('.lb-place[data-key="station"]')!.click()
    await nextTick()
    const card = $('.lb-res')
    expect(card).not.toBeNull()
    const r = residentById(card!.dataset.id!)!
    expect(card!.textContent).toContain(whereabouts(r, phase).doing)
    chat.replies.push(new Error('連線逾時'))
    ;(card!.querySelector('.lb-idea') as HTMLButtonElement).click()
    await vi.waitFor(() => expect($('.lb-error')?.textContent).toContain('生成失敗：連線逾時'))
    chat.replies.push(designReply)
    buttonWith('再試一次')!.click()
    await vi.waitFor(() => expect($('.lb-panel .sp-title')?.textContent).toBe('常連'))
    expect(talk.townDraft?.residentId).toBe(r.id)
    buttonWith('開始對話')!.click()
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/talk/session'))
    expect(talk.current?.id).toBe(talk.townDraft!.id)
  })

  it('a meet query for a resident of the other city switches the city and designs there', async () => {
    const { router, talk } = await open('/talk')
    chat.replies.push(designReply)
    await router.push('/talk?meet=yuichan')
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe('/talk'))
    await vi.waitFor(() => expect(talk.townDraft?.residentId).toBe('yuichan'))
    expect(localStorage.getItem('tv.city')).toBe('koto')
    expect($('.lb-cities button.on')?.textContent).toBe('古都')
    await vi.waitFor(() => expect($('.lb-panel .sp-title')?.textContent).toBe('常連'))
  })

  it('the random entry designs with someone in the shown city and starts at once', async () => {
    const { router, talk } = await open('/talk')
    chat.replies.push(designReply)
    await router.push('/talk?random=1')
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/talk/session'))
    const r = residentById(talk.current!.residentId!)!
    expect(cityOf(r.place)).toBe('town')
  })

  it('ignores a city switch while designing; a free design shows its full preview', async () => {
    await open('/talk')
    chat.replies.push(JSON.stringify({ title: '駅で', character: '駅員さん', goals: ['聞く', '買う'] }))
    const ta = $('.lb-text') as HTMLTextAreaElement
    ta.value = '在車站問路'
    ta.dispatchEvent(new Event('input'))
    await nextTick()
    expect((buttonWith('生成情境') as HTMLButtonElement).disabled).toBe(false)
    ;(buttonWith('生成情境') as HTMLButtonElement).click()
    await nextTick()
    expect(($('.lb-cities button:not(.on)') as HTMLButtonElement).disabled).toBe(true)
    await vi.waitFor(() => expect($('.lb-free .sp-title')?.textContent).toBe('駅で'))
    expect(buttonWith('改成')).toBeTruthy()
    expect((buttonWith('簡單一點') as HTMLButtonElement).disabled).toBe(true)
  })

  it('resumes an unfinished talk with a resident from the place panel', async () => {
    const { router, talk } = await open('/talk')
    $('.lb-place[data-key="station"]')!.click()
    await nextTick()
    const id = $('.lb-res')!.dataset.id!
    const s = { id: 's1', createdAt: 0, request: '', level: 'N5', register: 'casual' as const, title: '問路', summary: '', place: '', role: { name: 'x', gender: 'f' as const, desc: '' }, you: '', goals: [], targets: [], twist: '', residentId: id, origin: 'station' }
    talk.recent = [s]
    talk.transcripts = { s1: { rows: [{ kind: 'me' }, { kind: 'me' }], ended: false, at: 1 } as never }
    await nextTick()
    const resume = buttonWith('接著上次聊：問路（聊到第 2 句）')
    expect(resume).toBeTruthy()
    resume!.click()
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/talk/session'))
    expect(talk.currentId).toBe('s1')
  })

  it('on a narrow layout the panel sits over a scrim that ignores clicks within 400 ms of the selection', async () => {
    document.documentElement.classList.add('mobile')
    try {
      vi.useFakeTimers({ toFake: ['Date'] })
      await open('/talk')
      $('.lb-place[data-key="station"]')!.click()
      await nextTick()
      const scrim = $('body > .lb-scrim')
      expect($('body > .lb-panel.sheet')).not.toBeNull()
      vi.setSystemTime(Date.now() + 400)
      scrim!.click()
      await nextTick()
      expect($('.lb-panel')).not.toBeNull()
      vi.setSystemTime(Date.now() + 1)
      scrim!.click()
      await nextTick()
      expect($('.lb-panel')).toBeNull()
      expect($('.lb-scrim')).toBeNull()
    } finally {
      vi.useRealTimers()
      document.documentElement.classList.remove('mobile')
    }
  })
})
