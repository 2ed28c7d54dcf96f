// Number keys and Enter for the games, as page keys (quiet under a dialog,
// the palette or a composition).
import { isFieldFocused, usePageKeys } from '../keys'

export function useChoiceKeys(choose: (i: number) => void, next: () => void, count: () => number): void {
  usePageKeys((e) => {
    if (e.metaKey || e.ctrlKey || e.altKey) return
    if (e.key === 'Enter') {
      if (isFieldFocused()) return
      e.preventDefault()
      next()
      return
    }
    const n = Number(e.key)
    if (Number.isInteger(n) && n >= 1 && n <= count() && !isFieldFocused()) {
      e.preventDefault()
      choose(n - 1)
    }
  })
}
