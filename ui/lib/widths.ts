// Width classes for the shell's containers. Under the webview's zoom,
// container queries compare device pixels while the rules are written in CSS
// pixels, so the classes are set from a ResizeObserver, which reports CSS
// pixels in every zoom.

export interface WidthRule {
  cls: string
  max?: number
  min?: number
}

/** toolbar rules, by the width of the main area */
export const barRules: readonly WidthRule[] = [
  { cls: 'w-le700', max: 700 },
  { cls: 'w-le600', max: 600 },
  { cls: 'w-le480', max: 480 },
]

/** page rules, by the width of a page's content area */
export const pageRules: readonly WidthRule[] = [
  { cls: 'w-le820', max: 820 },
  { cls: 'w-ge1240', min: 1240 },
  { cls: 'w-ge1700', min: 1700 },
]

export function applyWidth(el: Element, width: number, rules: readonly WidthRule[]): void {
  for (const r of rules) {
    const on = (r.max === undefined || width <= r.max) && (r.min === undefined || width >= r.min)
    el.classList.toggle(r.cls, on)
  }
}

/** Keeps width classes on one element, for pages with containers of their own. */
export function watchWidth(el: Element, rules: readonly WidthRule[]): () => void {
  if (typeof ResizeObserver === 'undefined') return () => {}
  const ro = new ResizeObserver((entries) => {
    for (const entry of entries) applyWidth(entry.target, entry.contentRect.width, rules)
  })
  ro.observe(el)
  return () => ro.disconnect()
}

/**
 * Keeps the width classes on `el` (rules `bar`) and on each page body that is a
 * direct child of it (class "content", rules `page`). Returns the stop function.
 */
export function observeWidths(
  el: HTMLElement,
  bar: readonly WidthRule[] = barRules,
  page: readonly WidthRule[] = pageRules,
): () => void {
  if (typeof ResizeObserver === 'undefined') return () => {}
  const ro = new ResizeObserver((entries) => {
    for (const entry of entries) {
      applyWidth(entry.target, entry.contentRect.width, entry.target === el ? bar : page)
    }
  })
  ro.observe(el)
  const watched = new Set<Element>()
  const scan = () => {
    for (const child of Array.from(el.children)) {
      if (child.classList.contains('content') && !watched.has(child)) {
        watched.add(child)
        ro.observe(child)
      }
    }
    for (const w of watched) {
      if (w.parentElement !== el) {
        ro.unobserve(w)
        watched.delete(w)
      }
    }
  }
  scan()
  const mo = typeof MutationObserver === 'undefined' ? null : new MutationObserver(scan)
  mo?.observe(el, { childList: true })
  return () => {
    mo?.disconnect()
    ro.disconnect()
  }
}
