import { listen } from '../bridge'

export type ThemeChoice = 'light' | 'dark' | 'system'
const KEY = 'tv.theme'

export function readTheme(): ThemeChoice {
  try {
    const v = localStorage.getItem(KEY)
    return v === 'light' || v === 'dark' ? v : 'system'
  } catch {
    return 'system'
  }
}

/**
 * "light" and "dark" pin the theme; anything else leaves the attribute off so
 * the stylesheet follows the system's appearance as it changes.
 */
export function applyTheme(choice: string = readTheme()): void {
  const root = document.documentElement
  if (choice === 'light' || choice === 'dark') root.setAttribute('data-theme', choice)
  else root.removeAttribute('data-theme')
}

/** Applies a choice at once and keeps it for the next start. */
export function chooseTheme(choice: ThemeChoice): void {
  applyTheme(choice)
  try {
    localStorage.setItem(KEY, choice)
  } catch {
    // not kept: the choice still holds for this page
  }
}

/**
 * Keeps the root class "reduce-motion" in step with the system. The webview
 * reads the desktop's animation setting only when the page loads, so the
 * native side also pushes changes as the "reduced-motion" event.
 */
export function followReducedMotion(): () => void {
  const root = document.documentElement
  const set = (reduce: boolean) => root.classList.toggle('reduce-motion', reduce)
  const mq = typeof matchMedia === 'function' ? matchMedia('(prefers-reduced-motion: reduce)') : null
  const onChange = (e: MediaQueryListEvent) => set(e.matches)
  if (mq) {
    set(mq.matches)
    mq.addEventListener?.('change', onChange)
  }
  const sub = listen<boolean>('reduced-motion', (e) => set(e.payload === true)).catch(() => null)
  return () => {
    mq?.removeEventListener?.('change', onChange)
    void sub.then((un) => un?.())
  }
}
