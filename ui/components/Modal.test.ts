import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick, ref } from 'vue'
import { useUiStore } from '../stores/ui'
import { mount, type Mounted } from '../testing/mount'
import Modal from './Modal.vue'

let pinia: Pinia
let w: Mounted | undefined

// A page with an input, its own bubbling key handler and a number of dialogs.
function mountPage(count = 1) {
  const closes: number[] = []
  const pageKeys = vi.fn()
  const shown = ref(count)
  const Page = defineComponent({
    setup() {
      window.addEventListener('keydown', pageKeys)
      return () =>
        h('div', [
          h('input', { id: 'field', onKeydown: pageKeys }),
          ...Array.from({ length: shown.value }, (_, i) =>
            h(Modal, { key: i, onClose: () => closes.push(i) }, () => h('button', { id: `in${i}` }, 'ok')),
          ),
        ])
    },
    unmounted() {
      window.removeEventListener('keydown', pageKeys)
    },
  })
  w = mount(Page, { plugins: [pinia] })
  return { closes, pageKeys, shown }
}

const esc = (init: KeyboardEventInit = {}) =>
  new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...init })

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
})
afterEach(() => {
  w?.unmount()
  w = undefined
  vi.useRealTimers()
})

describe('Modal', () => {
  it('is moved to the body, counted while mounted, and marked as a modal dialog', async () => {
    const { shown } = mountPage(1)
    const ui = useUiStore()
    const box = document.body.querySelector(':scope > .scrim > .modal')!
    expect(box.getAttribute('role')).toBe('dialog')
    expect(box.getAttribute('aria-modal')).toBe('true')
    expect(ui.modalDepth).toBe(1)
    shown.value = 0
    await nextTick()
    expect(ui.modalDepth).toBe(0)
    expect(document.querySelector('.scrim')).toBeNull()
  })

  it('Escape closes every open dialog and reaches neither the field nor the page', () => {
    const { closes, pageKeys } = mountPage(2)
    const e = esc()
    document.getElementById('field')!.dispatchEvent(e)
    expect(closes.sort()).toEqual([0, 1])
    expect(pageKeys).not.toHaveBeenCalled()
    expect(e.defaultPrevented).toBe(false)
  })

  it('other keys pass through', () => {
    const { closes, pageKeys } = mountPage(1)
    document.getElementById('field')!.dispatchEvent(esc({ key: 'Enter' }))
    expect(closes).toEqual([])
    expect(pageKeys).toHaveBeenCalledTimes(2)
  })

  it('Escape during or just after a composition does not close', () => {
    vi.useFakeTimers({ toFake: ['performance'] })
    const { closes } = mountPage(1)
    window.dispatchEvent(esc({ isComposing: true }))
    window.dispatchEvent(new CompositionEvent('compositionend'))
    vi.advanceTimersByTime(30)
    window.dispatchEvent(esc())
    expect(closes).toEqual([])
    vi.advanceTimersByTime(30)
    window.dispatchEvent(esc())
    expect(closes).toEqual([0])
  })

  it('a press on the scrim closes; a press inside the box does not', () => {
    const { closes } = mountPage(1)
    const down = () => new MouseEvent('mousedown', { bubbles: true })
    document.getElementById('in0')!.dispatchEvent(down())
    document.querySelector('.modal')!.dispatchEvent(down())
    expect(closes).toEqual([])
    document.querySelector('.scrim')!.dispatchEvent(down())
    expect(closes).toEqual([0])
  })
})
