import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { mount } from '../testing/mount'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { useUiStore } from '../stores/ui'
import { isComposing, isFieldFocused, useInspector, usePageKeys } from './keys'

const key = (type: string, init: KeyboardEventInit = {}) =>
  new KeyboardEvent(type, { key: 'Enter', bubbles: true, ...init })

let pinia: Pinia
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
})
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('isComposing', () => {
  it('holds during a composition and for 50 ms after it ends', () => {
    vi.useFakeTimers({ toFake: ['performance'] })
    expect(isComposing(key('keydown', { isComposing: true }))).toBe(true)
    expect(isComposing(key('keydown', { keyCode: 229 } as KeyboardEventInit))).toBe(true)
    window.dispatchEvent(new CompositionEvent('compositionend'))
    expect(isComposing(key('keydown'))).toBe(true)
    vi.advanceTimersByTime(49)
    expect(isComposing(key('keydown'))).toBe(true)
    vi.advanceTimersByTime(11)
    expect(isComposing(key('keydown'))).toBe(false)
  })
})

describe('isFieldFocused', () => {
  it.each([
    ['<input>', true],
    ['<textarea></textarea>', true],
    ['<select><option>a</option></select>', true],
    ['<button>b</button>', false],
    ['<div contenteditable="true" tabindex="0">c</div>', false],
  ])('%s focused → %s', (html, expected) => {
    document.body.innerHTML = html
    ;(document.body.firstElementChild as HTMLElement).focus()
    expect(isFieldFocused()).toBe(expected)
  })
})

function mountPage(down: (e: KeyboardEvent) => void, up?: (e: KeyboardEvent) => void) {
  return mount(
    defineComponent({
      setup() {
        usePageKeys(down, up)
        return () => h('div')
      },
    }),
    { plugins: [pinia] },
  )
}

describe('usePageKeys', () => {
  it('passes keys while nothing covers the page, and stops at unmount', () => {
    const down = vi.fn()
    const up = vi.fn()
    const w = mountPage(down, up)
    window.dispatchEvent(key('keydown'))
    window.dispatchEvent(key('keyup'))
    expect([down.mock.calls.length, up.mock.calls.length]).toEqual([1, 1])
    w.unmount()
    window.dispatchEvent(key('keydown'))
    window.dispatchEvent(key('keyup'))
    expect([down.mock.calls.length, up.mock.calls.length]).toEqual([1, 1])
  })

  it.each([
    ['a dialog is open', { modalDepth: 1 }],
    ['the palette is open', { paletteOpen: true }],
  ])('rests while %s', (_, state) => {
    const down = vi.fn()
    const up = vi.fn()
    const w = mountPage(down, up)
    useUiStore().$patch(state)
    window.dispatchEvent(key('keydown'))
    window.dispatchEvent(key('keyup', { key: 'Alt' }))
    expect(down).not.toHaveBeenCalled()
    expect(up).not.toHaveBeenCalled()
    w.unmount()
  })

  it('drops key-down but not key-up during a composition; Enter 60 ms later gets through', () => {
    vi.useFakeTimers({ toFake: ['performance'] })
    const down = vi.fn()
    const up = vi.fn()
    const w = mountPage(down, up)
    window.dispatchEvent(key('keydown', { isComposing: true }))
    window.dispatchEvent(key('keyup', { key: 'Alt', isComposing: true }))
    expect(down).not.toHaveBeenCalled()
    expect(up).toHaveBeenCalledTimes(1)
    window.dispatchEvent(new CompositionEvent('compositionend'))
    vi.advanceTimersByTime(60)
    window.dispatchEvent(key('keydown'))
    expect(down).toHaveBeenCalledTimes(1)
    w.unmount()
  })
})

describe('useInspector', () => {
  it('counts mounted users and returns to 0', () => {
    const Panel = defineComponent({
      setup() {
        useInspector()
        return () => h('div')
      },
    })
    const ui = useUiStore()
    const a = mount(Panel, { plugins: [pinia] })
    const b = mount(Panel, { plugins: [pinia] })
    expect(ui.inspectorDepth).toBe(2)
    a.unmount()
    b.unmount()
    expect(ui.inspectorDepth).toBe(0)
  })
})
