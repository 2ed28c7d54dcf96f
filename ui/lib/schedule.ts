// The town's daily rhythm: opening hours, where residents are, crowds and greetings.
// Pure functions of a phase; callers read the clock.
import { cityOf, placeByKey } from '../data/places'
import { residents, type Resident } from '../data/residents'
import { whereaboutsTable } from '../data/whereabouts'
import { phases, type Phase } from './sky'

export const phaseLabels: Readonly<Record<Phase, string>> = Object.freeze({
  day: '白天',
  dusk: '傍晚',
  night: '晚上',
})

const phasePhrases: Readonly<Record<Phase, string>> = {
  day: 'during the day',
  dusk: 'in the early evening',
  night: 'at night',
}

function openIn(list: readonly Phase[], keys: string): [string, readonly Phase[]][] {
  return keys.split(' ').map((k) => [k, list])
}

// A place missing here is open in every phase.
const openingPhases: ReadonlyMap<string, readonly Phase[]> = new Map([
  ...openIn(['day'], 'bank cityhall hakubutsu'),
  ...openIn(
    ['day', 'dusk'],
    'post clinic realestate salon clothes library office bakery cafe denki anime expo yuenchi maid hobby ' +
      'otera sadou kobo sakagura kimono chaya miyage annai ichiba jinrikisha dojo chikurin teien funa ori ' +
      'kotto wagashi soba shodo furuhon',
  ),
  ...openIn(['dusk', 'night'], 'izakaya karaoke sento ryotei ennichi ochaya obanzai'),
  ...openIn(['day', 'dusk', 'night'], 'cards'),
])

// Anonymous extras per place: day, dusk, night.
const extras: Readonly<Record<string, readonly [number, number, number]>> = {
  station: [5, 6, 3], hotel: [2, 2, 2], cityhall: [5, 0, 0], clinic: [4, 3, 0], drugstore: [2, 3, 1],
  bank: [3, 0, 0], office: [4, 3, 0], izakaya: [0, 4, 7], ramen: [4, 5, 6], konbini: [2, 3, 2],
  clothes: [2, 3, 0], salon: [2, 1, 0], cafe: [4, 3, 0], post: [3, 2, 0], koban: [0, 0, 0],
  realestate: [1, 1, 0], karaoke: [0, 2, 5], library: [5, 4, 0], super: [3, 6, 3], sento: [0, 3, 4],
  bakery: [3, 2, 0], park: [3, 2, 1], shrine: [2, 1, 0], denki: [5, 6, 0], anime: [4, 5, 0],
  maid: [3, 4, 0], gacen: [3, 5, 6], hobby: [2, 3, 0], cards: [3, 4, 5], expo: [9, 6, 0],
  yuenchi: [7, 6, 0], airport: [8, 7, 4], otera: [4, 3, 0], sadou: [2, 1, 0], kobo: [3, 2, 0],
  sakagura: [3, 3, 0], kimono: [3, 2, 0], chaya: [4, 4, 0], miyage: [4, 4, 0], gekijo: [4, 5, 5],
  annai: [3, 2, 0], ryotei: [0, 4, 5], ryokan: [2, 3, 3], onsen: [3, 4, 5], ichiba: [5, 4, 0],
  ashiyu: [3, 3, 2], ennichi: [0, 5, 7], jinrikisha: [2, 2, 0], inari: [3, 3, 2], dojo: [2, 3, 0],
  chikurin: [4, 3, 0], hakubutsu: [4, 0, 0], teien: [3, 2, 0], funa: [3, 3, 0], ori: [2, 1, 0],
  kotto: [2, 2, 0], wagashi: [3, 3, 0], ochaya: [0, 2, 3], obanzai: [0, 3, 4], soba: [4, 3, 0],
  shodo: [2, 2, 0], furuhon: [2, 2, 0], kotoeki: [5, 5, 3], yado: [1, 2, 3],
}

export function isOpen(place: string, phase: Phase): boolean {
  return (openingPhases.get(place) ?? phases).includes(phase)
}

export function hoursLabel(place: string): string {
  const open = openingPhases.get(place)
  return open ? '營業：' + open.map((p) => phaseLabels[p]).join('、') : '全天營業'
}

export interface Whereabouts {
  at: string | null
  doing: string
  scene?: string
}

export function whereabouts(r: Resident, phase: Phase): Whereabouts {
  const entry = Object.hasOwn(whereaboutsTable, r.id) ? whereaboutsTable[r.id][phase] : undefined
  if (entry) {
    const [at, doing, scene] = entry
    return scene === undefined ? { at, doing } : { at, doing, scene }
  }
  const zh = placeByKey(r.place)?.zh ?? ''
  if (isOpen(r.place, phase)) return { at: r.place, doing: '在' + zh }
  return { at: null, doing: zh + '休息中，已經回家了' }
}

export interface Present {
  r: Resident
  w: Whereabouts
}

export function residentsAt(place: string, phase: Phase): Present[] {
  const here: Present[] = []
  for (const r of residents) {
    const w = whereabouts(r, phase)
    if (w.at === place) here.push({ r, w })
  }
  // Staff first, then visitors; each group keeps table order.
  return [...here.filter((p) => p.r.place === place), ...here.filter((p) => p.r.place !== place)]
}

// A draw of exactly 1 (or anything odd from an injected source) must still land inside the list.
function indexOf(x: number, n: number): number {
  const i = Math.floor(x * n)
  return Number.isFinite(i) ? Math.min(n - 1, Math.max(0, i)) : 0
}

export function pickResident(
  phase: Phase,
  avoid?: string | null,
  city?: string | null,
  random: () => number = Math.random,
): { r: Resident; scene: string } | null {
  let candidates = residents.filter((r) => (!city || cityOf(r.place) === city) && whereabouts(r, phase).at !== null)
  if (avoid && candidates.some((r) => r.id !== avoid)) candidates = candidates.filter((r) => r.id !== avoid)
  if (candidates.length === 0) return null
  const r = candidates[indexOf(random(), candidates.length)]
  const w = whereabouts(r, phase)
  if (w.scene && random() < 0.5) return { r, scene: w.scene }
  if (r.scenes.length === 0) return { r, scene: w.scene ?? '' }
  return { r, scene: r.scenes[indexOf(random(), r.scenes.length)] }
}

export function nowLine(r: Resident, phase: Phase): string {
  return `It is ${phasePhrases[phase]}. Right now ${r.name} is: ${whereabouts(r, phase).doing}.`
}

export function crowdCount(place: string, phase: Phase): number {
  if (!isOpen(place, phase)) return 0
  const counts = Object.hasOwn(extras, place) ? extras[place] : undefined
  return counts ? counts[phases.indexOf(phase)] : 0
}

export function greeting(phase: Phase, level: number): [string, string] {
  const close = level >= 2
  if (phase === 'night') return close ? ['お、こんばんは！こんな時間にどうしたの？', '喔，晚安！這麼晚怎麼了？'] : ['こんばんは。', '晚安。']
  if (phase === 'dusk') return close ? ['あ、お疲れさまです！', '啊，辛苦了！'] : ['こんにちは。', '你好。']
  if (close) return ['あ、来てくれたんですね！', '啊，你來啦！']
  if (level === 1) return ['あ、どうも。また会いましたね。', '啊，你好。又見面了呢。']
  return ['こんにちは。', '你好。']
}
