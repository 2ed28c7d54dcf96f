import { createPinia, setActivePinia } from 'pinia'
import { afterEach, describe, expect, it } from 'vitest'
import { defineComponent, h, nextTick, shallowRef } from 'vue'
import MeetingCard from './MeetingCard.vue'
import { residentById } from '../data/residents'
import { ideasOf, type MeetingCard as Card } from '../lib/lobby'
import { greeting } from '../lib/schedule'
import { useTalkStore, type Scenario, type SessionTranscript } from '../stores/talk'
import { mount, type Mounted } from '../testing/mount'

const r = residentById('kazuko')!
const scene: Scenario = {
  id: 's1', createdAt: 0, request: 'r', level: 'N4', register: 'casual', title: '拉麵店', summary: '', place: '',
  role: { name: r.name, gender: 'f', desc: '' }, you: '', goals: [], targets: [], twist: '', residentId: r.id,
}

let w: Mounted | undefined
afterEach(() => {
  w?.unmount()
  w = undefined
})

function open(state: Card['state'], withHistory: boolean) {
  const pinia = createPinia()
  setActivePinia(pinia)
  const talk = useTalkStore()
  talk.ready = true
  if (withHistory) {
    talk.memories = { [r.id]: { meetings: 4, lastAt: 0, name: '', facts: [], last: '聊了拉麵', promises: [] } }
    talk.recent = [scene]
    const me = { kind: 'me', segs: [], fb: null, fbState: 'ready', fbError: '', prev: '', gram: { state: 'idle', data: null, error: '' } }
    talk.transcripts = { s1: { rows: [me, me], ended: false, at: 1 } as unknown as SessionTranscript }
  }
  const events: [string, unknown][] = []
  const card = shallowRef<Card>({ r, state, scene: 'idea', error: '逾時', seq: 1 })
  const Host = defineComponent(() => () =>
    h(MeetingCard, {
      card: card.value,
      phase: 'day',
      onClose: () => events.push(['close', null]),
      onDesign: (idea: string) => events.push(['design', idea]),
      onStart: (s: Scenario) => events.push(['start', s.id]),
    }),
  )
  w = mount(Host, { plugins: [pinia] })
  return { events, text: () => w!.el.textContent ?? '' }
}

const key = (k: string) => window.dispatchEvent(new KeyboardEvent('keydown', { key: k, cancelable: true }))

describe('meeting card', () => {
  it('greets a stranger with the ideas numbered; digits design, Escape closes, Enter does nothing', async () => {
    const { events, text } = open('greet', false)
    await nextTick()
    const [ja, zh] = greeting('day', 0)
    expect(text()).toContain(ja)
    expect(text()).toContain(zh)
    expect(text()).not.toContain('覚えてますよ')
    expect(text()).toContain('先不聊，繼續逛')
    const ideas = ideasOf(r, 'day')
    key('Enter')
    key('2')
    key(String(ideas.length + 1))
    key('Escape')
    expect(events).toEqual([['design', ideas[1].text], ['close', null]])
  })

  it('remembers the last talk and offers to resume it', async () => {
    const { events, text } = open('greet', true)
    await nextTick()
    expect(text()).toContain('　この前の話、覚えてますよ。')
    expect(text()).toContain('上次聊的事我還記得喔。（聊了拉麵）')
    expect(text()).toContain('接著上次聊：拉麵店（聊到第 2 句）')
    key('Enter')
    expect(events).toEqual([['start', 's1']])
  })

  it.each([
    ['loading', ['えっと⋯', `正在安排和${r.name}的場景：idea`]],
    ['error', ['生成失敗：逾時', '先不聊，繼續逛']],
  ] as const)('%s', async (state, texts) => {
    const { events, text } = open(state, false)
    await nextTick()
    for (const t of texts) expect(text()).toContain(t)
    key('1')
    expect(events).toEqual([])
  })
})
