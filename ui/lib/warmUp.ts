// Once the app has started and the window has nothing to do, the code of the
// heavy pages is loaded and their fonts are matched, so a learner's first
// visit pays for neither. The start itself must never wait for any of it.
import { watch } from 'vue'
import type { RouteRecordRaw } from 'vue-router'
import { routes as appRoutes } from '../router'
import { useLexiconStore } from '../stores/lexicon'
import { useStudyStore } from '../stores/study'

/** Pages whose code loads ahead of their first visit, by route name. */
export const warmPages: string[] = ['lexicon', 'session']

// A few characters in each face the heavy pages set: the browser matches a
// family for every weight and size the first time it lays them out, and the
// first visit would pay for that, a few milliseconds a face. Faces the shell
// already shows need no entry; each face is laid out in an idle moment of its own.
export interface FaceGroup {
  lang?: string
  family: string
  text: string
  faces: string[]
}
const warmFonts: FaceGroup[] = [
  // the lexicon table
  { lang: 'ja', family: 'var(--font-ja)', text: '食べる・タベル', faces: ['500 15px', '13px'] },
  { family: 'var(--font-ui)', text: '單字 N5 ↑↓↩⋯↳', faces: ['11.5px', '700 12.5px', '700 13px'] },
  { family: 'var(--font-mono)', text: 'taberu, 0', faces: ['12px'] },
  // the talk session
  { lang: 'ja', family: 'var(--font-ja)', text: '焼き鳥・やきとり', faces: ['16px', '8.8px'] },
  { family: 'var(--font-ui)', text: '歡迎光臨 10', faces: ['10px', '15px', '16px'] },
  {
    lang: 'ja',
    family: 'var(--font-ui)',
    text: '焼き鳥をください。',
    faces: ['11px', '500 11px', '12px', '500 12px', '600 12px', '13px', '700 13px', '14px', '600 14px', '15px', '700 15px'],
  },
]

/** Runs `step` when the window is idle. */
export type IdleRunner = (step: () => void) => void

const timerTick = 100
const lateMs = 20

// Without idle callbacks (WebKitGTK), a timer that fires late tells of a busy
// window: wait for a calmer moment, but not for ever.
function timerIdle(step: () => void, tries = 0): void {
  const due = performance.now() + timerTick
  setTimeout(() => {
    if (performance.now() - due > lateMs && tries < 10) timerIdle(step, tries + 1)
    else step()
  }, timerTick)
}

// Short idle moments come between the slices of other work, such as the
// lexicon's first grouping; a step waits for a moment long enough to hold it,
// though not for ever in a window that is never quite idle.
const sliceMs = 8
const patienceMs = 5000

const whenIdle: IdleRunner = (step) => {
  if (typeof requestIdleCallback !== 'function') return timerIdle(step)
  const until = performance.now() + patienceMs
  const ask = () => requestIdleCallback((d) => (d.timeRemaining() >= sliceMs || performance.now() > until ? step() : ask()))
  ask()
}

function storesReady(): Promise<void> {
  const lexicon = useLexiconStore()
  const study = useStudyStore()
  const ready = () => study.ready && (lexicon.status === 'ready' || lexicon.status === 'error')
  return new Promise((resolve) => {
    if (ready()) return resolve()
    const stop = watch(ready, (ok) => {
      if (!ok) return
      stop()
      resolve()
    })
  })
}

/** Lays the group's text out once in one face, hidden and off-screen, then takes it away. */
function layOut(group: FaceGroup, face: string): void {
  const line = document.createElement('span')
  line.setAttribute('aria-hidden', 'true')
  line.style.cssText = 'position:fixed;left:-10000px;top:0;visibility:hidden;pointer-events:none;white-space:nowrap'
  line.style.font = face + ' ' + group.family
  if (group.lang) line.lang = group.lang
  line.textContent = group.text
  document.body.append(line)
  void line.offsetWidth
  line.remove()
}

export interface WarmUpOptions {
  /** settles once the start's stores are ready; by default the study and lexicon stores */
  ready?: Promise<unknown>
  routes?: readonly RouteRecordRaw[]
  pages?: readonly string[]
  fonts?: readonly FaceGroup[]
  idle?: IdleRunner
  /** under vitest the warm-up does nothing unless a test asks for it */
  inTests?: boolean
}

/** Starts the warm-up; answers when it is done (at once when it does not run). */
export async function startWarmUp(options: WarmUpOptions = {}): Promise<void> {
  if (import.meta.env.MODE === 'test' && !options.inTests) return
  // The quick window shows one small page of its own.
  if (typeof location !== 'undefined' && location.hash.startsWith('#/quick')) return
  const { routes = appRoutes, pages = warmPages, fonts = warmFonts, idle = whenIdle } = options
  const slice = () => new Promise<void>((resolve) => idle(resolve))
  await (options.ready ?? storesReady())
  for (const name of pages) {
    const load = routes.find((r) => r.name === name)?.component
    if (typeof load !== 'function') continue
    await slice()
    try {
      await (load as () => Promise<unknown>)()
    } catch {
      // The visit itself loads the page again and reports what goes wrong.
    }
  }
  for (const group of fonts) {
    for (const face of group.faces) {
      await slice()
      layOut(group, face)
    }
  }
  performance.mark('warm-up done')
}
