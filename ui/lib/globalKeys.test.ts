import { describe, expect, it, vi } from 'vitest'
import { handleGlobalKey, type GlobalKeyTarget } from './globalKeys'

interface Case {
  key: string
  mods?: Partial<Pick<KeyboardEventInit, 'metaKey' | 'ctrlKey' | 'altKey' | 'shiftKey'>>
  modal?: number
  palette?: boolean
  quick?: boolean
  route?: string
}

function press(c: Case) {
  const t: GlobalKeyTarget = {
    ui: { paletteOpen: c.palette ?? false, modalDepth: c.modal ?? 0, openPalette: vi.fn() },
    quick: c.quick ?? false,
    routeName: () => c.route ?? 'today',
    navigate: vi.fn(),
    toggleMascot: vi.fn(),
    stepZoom: vi.fn(),
  }
  const e = new KeyboardEvent('keydown', { key: c.key, cancelable: true, ...(c.mods ?? { metaKey: true }) })
  const taken = handleGlobalKey(e, t)
  expect(e.defaultPrevented).toBe(taken)
  return { t, taken }
}

describe('global shortcuts', () => {
  it.each<[string, Case, string]>([
    ['⌘K opens the palette with no preset', { key: 'k' }, 'open'],
    ['Ctrl+K does the same', { key: 'k', mods: { ctrlKey: true } }, 'open'],
    ['⌘⇧K acts like ⌘K', { key: 'K', mods: { metaKey: true, shiftKey: true } }, 'open'],
    ['⌘K under a dialog still opens', { key: 'k', modal: 1 }, 'open'],
    ['⌘K in the quick window flips the flag', { key: 'k', quick: true }, 'open'],
    ['⌘K closes an open palette', { key: 'k', palette: true }, 'close'],
    ['K alone is nobody’s', { key: 'k', mods: {} }, 'none'],
  ])('%s', (_, c, expected) => {
    const { t, taken } = press(c)
    expect(taken).toBe(expected !== 'none')
    expect(t.ui.openPalette).toHaveBeenCalledTimes(expected === 'open' ? 1 : 0)
    if (expected === 'close') expect(t.ui.paletteOpen).toBe(false)
  })

  it.each<[string, Case, boolean]>([
    ['⌘I toggles the mascot', { key: 'i' }, true],
    ['not under a dialog', { key: 'i', modal: 1 }, false],
    ['not with the palette open', { key: 'i', palette: true }, false],
    ['not in the quick window', { key: 'i', quick: true }, false],
  ])('%s', (_, c, acts) => {
    const { t, taken } = press(c)
    expect(taken).toBe(acts)
    expect(t.toggleMascot).toHaveBeenCalledTimes(acts ? 1 : 0)
  })

  it.each<[Case, number | null]>([
    [{ key: '0' }, 0],
    [{ key: '-' }, -1],
    [{ key: '=' }, 1],
    [{ key: '+', mods: { ctrlKey: true, shiftKey: true } }, 1],
    [{ key: '=', modal: 1, palette: true }, 1],
    [{ key: '=', mods: { metaKey: true, altKey: true } }, null],
  ])('zoom %j steps %s', (c, step) => {
    const { t, taken } = press(c)
    expect(taken).toBe(step !== null)
    if (step === null) expect(t.stepZoom).not.toHaveBeenCalled()
    else expect(t.stepZoom).toHaveBeenCalledWith(step)
  })

  it.each<[Case, string | null]>([
    [{ key: '1' }, '/'],
    [{ key: '2' }, '/talk'],
    [{ key: '3' }, '/practice'],
    [{ key: '4', mods: { ctrlKey: true } }, '/lexicon'],
    [{ key: '4', quick: true }, '/lexicon'],
    [{ key: '5' }, null],
    [{ key: '1', modal: 1 }, null],
    [{ key: '1', palette: true }, null],
    [{ key: '2', route: 'session' }, null],
    [{ key: '!', mods: { metaKey: true, shiftKey: true } }, null],
  ])('page key %j opens %s', (c, path) => {
    const { t, taken } = press(c)
    expect(taken).toBe(path !== null)
    if (path === null) expect(t.navigate).not.toHaveBeenCalled()
    else expect(t.navigate).toHaveBeenCalledWith(path)
  })
})
