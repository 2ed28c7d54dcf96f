import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { useUiStore } from '../stores/ui'
import { mount, type Mounted } from '../testing/mount'
import AppToast from './AppToast.vue'

let pinia: Pinia
let w: Mounted
const toast = () => w.el.querySelector('.toast')!

beforeEach(() => {
  vi.useFakeTimers()
  pinia = createPinia()
  setActivePinia(pinia)
  w = mount(AppToast, { plugins: [pinia] })
})
afterEach(() => {
  w.unmount()
  vi.useRealTimers()
})

describe('AppToast', () => {
  it('is hidden at start although the store holds an empty message', () => {
    expect(useUiStore().toast).toEqual({ msg: '', icon: 'check', n: 0 })
    expect(toast().classList.contains('on')).toBe(false)
    expect(toast().getAttribute('role')).toBe('status')
  })

  it('shows the newest text at once and hides 2.4 s after the last raise', async () => {
    const ui = useUiStore()
    ui.showToast('已儲存')
    await nextTick()
    expect(toast().classList.contains('on')).toBe(true)
    expect(toast().textContent).toBe('已儲存')
    expect(toast().querySelector('use')!.getAttribute('href')).toBe('#i-check')

    vi.advanceTimersByTime(1000)
    ui.showToast('無法讀取情境：x', 'alert')
    await nextTick()
    expect(toast().textContent).toBe('無法讀取情境：x')
    expect(toast().querySelector('use')!.getAttribute('href')).toBe('#i-alert')

    vi.advanceTimersByTime(2399)
    await nextTick()
    expect(toast().classList.contains('on')).toBe(true)
    vi.advanceTimersByTime(1)
    await nextTick()
    expect(toast().classList.contains('on')).toBe(false)
    // the last text stays under the hidden toast
    expect(toast().textContent).toBe('無法讀取情境：x')
  })

  it('the same text raised again restarts the 2.4 s', async () => {
    const ui = useUiStore()
    ui.showToast('同一句')
    await nextTick()
    vi.advanceTimersByTime(2000)
    ui.showToast('同一句')
    await nextTick()
    vi.advanceTimersByTime(2000)
    await nextTick()
    expect(toast().classList.contains('on')).toBe(true)
    vi.advanceTimersByTime(400)
    await nextTick()
    expect(toast().classList.contains('on')).toBe(false)
  })

  it('shows markup as plain text', async () => {
    useUiStore().showToast('<b>x</b>')
    await nextTick()
    expect(toast().querySelector('b')).toBeNull()
    expect(toast().textContent).toBe('<b>x</b>')
  })
})
