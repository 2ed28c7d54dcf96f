// The App's own shortcuts. ⌘ is Meta or Ctrl, so the same keys work on any
// keyboard; letters match regardless of case, so ⌘⇧K acts like ⌘K.

export interface GlobalKeyTarget {
  ui: { paletteOpen: boolean; modalDepth: number; openPalette: () => void }
  quick: boolean
  routeName: () => unknown
  navigate: (path: string) => void
  toggleMascot: () => void
  stepZoom: (step: -1 | 0 | 1) => void
}

const PAGE_KEYS: Record<string, string> = { '1': '/', '2': '/talk', '3': '/practice', '4': '/lexicon' }
const ZOOM_KEYS: Record<string, -1 | 0 | 1> = { '0': 0, '-': -1, '=': 1, '+': 1 }

function actionFor(e: KeyboardEvent, t: GlobalKeyTarget): (() => void) | null {
  if (!e.metaKey && !e.ctrlKey) return null
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key
  const free = t.ui.modalDepth === 0 && !t.ui.paletteOpen

  if (key === 'k') {
    return () => {
      if (t.ui.paletteOpen) t.ui.paletteOpen = false
      else t.ui.openPalette()
    }
  }
  if (key === 'i') return !t.quick && free ? t.toggleMascot : null
  if (key in ZOOM_KEYS) return e.altKey ? null : () => t.stepZoom(ZOOM_KEYS[key])
  if (e.key in PAGE_KEYS) {
    // the talk session keeps the learner until they leave it themselves
    return free && t.routeName() !== 'session' ? () => t.navigate(PAGE_KEYS[e.key]) : null
  }
  return null
}

/** Acts on a global shortcut; returns whether the key was taken. */
export function handleGlobalKey(e: KeyboardEvent, t: GlobalKeyTarget): boolean {
  const act = actionFor(e, t)
  if (!act) return false
  e.preventDefault()
  act()
  return true
}
