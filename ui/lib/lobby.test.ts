import { describe, expect, it } from 'vitest'
import { residentById, residents, type Resident } from '../data/residents'
import type { Scenario, TalkProgress } from '../stores/talk'
import { whereaboutsTable } from '../data/whereabouts'
import {
  actionOf,
  awayFrom,
  createLobbyDesigns,
  designWhere,
  holdAction,
  ideasOf,
  levelStep,
  storedCity,
  takeAction,
  unfinishedTalk,
  type LobbyTalk,
} from './lobby'
import { whereabouts } from './schedule'

const scene = (id: string, residentId?: string): Scenario => ({
  id, createdAt: 0, request: 'req ' + id, level: 'N5', register: 'casual', title: 'T' + id, summary: '', place: '',
  role: { name: 'x', gender: 'f', desc: '' }, you: '', goals: [], targets: [], twist: '', residentId,
})

describe('lobby choices', () => {
  it.each([
    ['koto', 'koto'],
    ['town', 'town'],
    [null, 'town'],
    ['paris', 'town'],
  ])('stored city %s shows %s', (v, want) => expect(storedCity(v)).toBe(want))

  it('lists a resident at home as away with no place, and one elsewhere with its place', () => {
    const home = residents.find((r) => whereaboutsTable[r.id]?.night?.[0] === null)!
    const away = awayFrom(home.place, 'night').find((x) => x.r.id === home.id)
    expect(away).toMatchObject({ at: null })
    const elsewhere = residents.find((r) => {
      const at = whereabouts(r, 'day').at
      return at !== null && at !== r.place
    })!
    expect(awayFrom(elsewhere.place, 'day').find((x) => x.r.id === elsewhere.id)?.at).toBe(whereabouts(elsewhere, 'day').at)
    expect(designWhere(home, 'night').at).toBe(home.place)
  })

  it('puts the scene of the whereabouts before the own ideas', () => {
    const r = residents.find((x) => whereabouts(x, 'day').scene)!
    const ideas = ideasOf(r, 'day')
    expect(ideas[0]).toEqual({ text: whereabouts(r, 'day').scene, now: true })
    expect(ideas.slice(1).map((i) => i.text)).toEqual([...r.scenes])
  })

  it('resumes the newest unfinished talk with the resident', () => {
    const recent = [scene('a', 'x'), scene('b', 'r1'), scene('c', 'r1'), scene('d', 'r1')]
    const progress: Record<string, TalkProgress> = { b: { mine: 4, ended: true, at: 0 }, c: { mine: 2, ended: false, at: 0 }, d: { mine: 9, ended: false, at: 0 } }
    const of = (id: string) => progress[id] ?? null
    expect(unfinishedTalk(recent, of, 'r1')).toEqual({ s: recent[2], mine: 2 })
    expect(unfinishedTalk(recent, of, 'x')).toBeNull()
  })

  it.each([
    ['N5', -1, null],
    ['N5', 1, 'N4'],
    ['N2', 1, 'N1'],
    ['N1', 1, null],
    ['??', 1, null],
  ] as const)('level %s step %i gives %s', (l, s, want) => expect(levelStep(l, s)).toBe(want))

  it.each([
    [{ random: '1' }, { kind: 'random' }],
    [{ describe: '在車站' }, { kind: 'describe', text: '在車站' }],
    [{ describe: '  ' }, null],
    [{ meet: residents[0].id }, { kind: 'meet', id: residents[0].id }],
    [{ meet: 'nobody' }, null],
    [{}, null],
  ])('query %o starts %o', (q, want) => expect(actionOf(q)).toEqual(want))

  it('hands a held action over once', () => {
    holdAction({ kind: 'random' })
    expect(takeAction()).toEqual({ kind: 'random' })
    expect(takeAction()).toBeNull()
  })
})

function fakeTalk() {
  const calls: unknown[][] = []
  let release: (() => void) | null = null
  const talk: LobbyTalk & { fail: string; hold: boolean } = {
    townDraft: null,
    draft: null,
    fail: '',
    hold: false,
    async generateWith(r: Resident, idea: string, level?: string, where?: unknown) {
      calls.push([r.id, idea, level, where])
      if (talk.hold) await new Promise<void>((res) => (release = res))
      if (talk.fail) throw new Error(talk.fail)
      talk.townDraft = { ...scene('t' + calls.length, r.id), origin: r.place }
      return talk.townDraft
    },
    async generate(request: string, level: string, register) {
      calls.push([request, level, register])
      if (talk.fail) throw new Error(talk.fail)
      talk.draft = { ...scene('f'), request, level, register }
      return talk.draft
    },
  }
  return { talk, calls, release: () => release?.() }
}

describe('lobby designs', () => {
  const someone = residents.find((r) => r.place.length > 0 && r.id !== residents[1].id)!

  it('selects where the resident is now, designs with its whereabouts, ignores a second design', async () => {
    const { talk, calls, release } = fakeTalk()
    const selected: string[] = []
    const d = createLobbyDesigns(talk, (r, place) => selected.push(`${r.id}@${place}`))
    talk.hold = true
    const first = d.designWith(someone, 'idea', 'day')
    expect(d.panel).toMatchObject({ state: 'loading', who: someone.id, scene: 'idea' })
    expect(await d.designWith(residents[1], 'other', 'day')).toBe(false)
    expect(await d.designFree('free text', 'N5', 'casual')).toBe(false)
    release()
    expect(await first).toBe(true)
    expect(d.panel.state).toBe('idle')
    expect(selected).toEqual([`${someone.id}@${whereabouts(someone, 'day').at ?? someone.place}`])
    expect(calls).toEqual([[someone.id, 'idea', undefined, designWhere(someone, 'day')]])
  })

  it('reports a failure and keeps the previous draft', async () => {
    const { talk } = fakeTalk()
    const d = createLobbyDesigns(talk, () => {})
    await d.designWith(someone, 'a', 'day')
    const before = talk.townDraft
    talk.fail = 'AI 回覆不是有效的 JSON'
    expect(await d.designWith(someone, 'b', 'day')).toBe(false)
    expect(d.panel).toMatchObject({ state: 'error', error: 'AI 回覆不是有效的 JSON' })
    expect(talk.townDraft).toBe(before)
    expect(await d.designFree('x', 'N4', 'polite')).toBe(false)
    expect(d.free).toMatchObject({ state: 'error', error: 'AI 回覆不是有效的 JSON' })
  })

  it('designs a free scene only with text', async () => {
    const { talk, calls } = fakeTalk()
    const d = createLobbyDesigns(talk, () => {})
    expect(await d.designFree('   ', 'N5', 'casual')).toBe(false)
    expect(await d.designFree(' 在車站 ', 'N3', 'formal')).toBe(true)
    expect(calls).toEqual([['在車站', 'N3', 'formal']])
    expect(talk.draft?.level).toBe('N3')
  })

  it('a random meeting hands back the draft of the picked resident only', async () => {
    const { talk } = fakeTalk()
    const d = createLobbyDesigns(talk, () => {})
    expect(await d.designRandom(null, 'day')).toBeNull()
    const got = await d.designRandom({ r: someone, scene: 's' }, 'day')
    expect(got?.residentId).toBe(someone.id)
    talk.fail = 'x'
    expect(await d.designRandom({ r: someone, scene: 's' }, 'day')).toBeNull()
  })
})

describe('meeting card', () => {
  const someone = residents.find((r) => r.place.length > 0)!

  it('greets, designs, fails and lands a result only on the card that asked for it', async () => {
    const { talk, calls, release } = fakeTalk()
    const selected: string[] = []
    const d = createLobbyDesigns(talk, (r) => selected.push(r.id))
    d.openMeeting(someone)
    expect(d.meeting.value).toMatchObject({ r: someone, state: 'greet' })
    talk.fail = '連線逾時'
    await d.designMeeting('idea', 'day')
    expect(d.meeting.value).toMatchObject({ state: 'error', error: '連線逾時', scene: 'idea' })
    talk.fail = ''
    await d.designMeeting('idea', 'day')
    expect(d.meeting.value).toMatchObject({ state: 'ready', error: '' })
    expect(calls.at(-1)).toEqual([someone.id, 'idea', undefined, designWhere(someone, 'day')])
    // the card never moves the panel or the city
    expect(selected).toEqual([])

    talk.hold = true
    const late = d.designMeeting('other', 'day')
    expect(d.meeting.value?.state).toBe('loading')
    expect(d.busy()).toBe(true)
    d.closeMeeting()
    d.openMeeting(someone)
    release()
    await late
    expect(d.meeting.value).toMatchObject({ state: 'greet' })
    expect(d.busy()).toBe(false)
  })
})
