import { createPinia, type Pinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, ref } from 'vue'
import { createMemoryHistory, type Router } from 'vue-router'
import App from './App.vue'
import type { FwBridge } from './bridge'
import { createAppRouter } from './router'
import { mountSteps, setupSteps, type StartupContext } from './startup'
import { useUiStore } from './stores/ui'
import { mount, type Mounted } from './testing/mount'

let pinia: Pinia
let router: Router
let w: Mounted | undefined

async function start(path = '/') {
  pinia = createPinia()
  router = createAppRouter(createMemoryHistory())
  await router.push(path)
  w = mount(App, { plugins: [pinia, router] })
  await router.isReady()
  await vi.waitFor(() => expect(document.querySelector('.content, .quick')).not.toBeNull())
}

function fakeFw() {
  const fw = {
    invoke: vi.fn(async (..._args: unknown[]) => null),
    listen: vi.fn(async (..._args: unknown[]) => vi.fn()),
    emit: vi.fn(),
  }
  window.__fw = fw as unknown as FwBridge
  return fw
}

const pressKey = (key: string) =>
  window.dispatchEvent(new KeyboardEvent('keydown', { key, metaKey: true, cancelable: true }))

beforeEach(() => {
  location.hash = ''
  localStorage.clear()
})
afterEach(() => {
  w?.unmount()
  w = undefined
  setupSteps.length = 0
  mountSteps.length = 0
  delete window.__fw
  document.documentElement.className = ''
  document.documentElement.removeAttribute('data-theme')
})

describe('App in the main window', () => {
  it('renders the sprite, then the window grid, the toast; pages title the toolbar', async () => {
    await start('/report')
    const top = Array.from(w!.el.children).map((e) => e.tagName.toLowerCase() + (e.className ? '.' + e.className : ''))
    expect(top).toEqual(['svg', 'div.window', 'div.toast'])
    const win = w!.el.querySelector('.window')!
    expect(Array.from(win.children).map((e) => e.className)).toEqual(['sidebar', 'main', 'inspector'])
    const toolbar = win.querySelector('main.main > header#toolbar.toolbar')!
    expect(toolbar.hasAttribute('data-drag-region')).toBe(true)
    expect(win.querySelector('aside#inspector.inspector')).not.toBeNull()
    await vi.waitFor(() => expect(toolbar.querySelector('.ttl')?.textContent).toBe('學習報告'))
  })

  it('a new query on the same path makes a fresh page', async () => {
    await start('/practice/quiz')
    const first = document.querySelector('.content')
    await router.push('/practice/quiz?review=1')
    await nextTick()
    await vi.waitFor(() => expect(document.querySelector('.content')).not.toBe(first))
  })

  it('opens the inspector column for counted panels and widens it for the assistant on the lexicon page', async () => {
    await start('/lexicon')
    const ui = useUiStore(pinia)
    const win = document.querySelector('.window')!
    // the lexicon page counts itself; one more panel stays after it is left
    ui.inspectorDepth++
    ui.agentOpen = true
    await nextTick()
    expect(win.className).toBe('window with-inspector wide-inspector')
    await router.push('/talk')
    await nextTick()
    expect(win.className).toBe('window with-inspector')
    ui.inspectorDepth = 0
    await nextTick()
    expect(win.className).toBe('window')
  })

  it('runs the start-up steps in order, after zoom, theme and keys and before the bridge', async () => {
    const fw = fakeFw()
    localStorage.setItem('tv.theme', 'dark')
    const seen: string[] = []
    let ctx: StartupContext | undefined
    const due = ref(4)
    setupSteps.push((c) => {
      ctx = c
      seen.push('setup')
      c.dueCount = () => due.value
    })
    mountSteps.push(() => {
      seen.push('mount:' + document.documentElement.getAttribute('data-theme'))
      expect(document.documentElement.classList.contains('in-app')).toBe(true)
      expect(fw.invoke).toHaveBeenCalledWith('plugin:webview|set_webview_zoom', { value: 1.15 }, undefined)
      expect(fw.listen).not.toHaveBeenCalledWith('tray-review', expect.anything())
    })
    mountSteps.push(() => seen.push('mount2'))
    await start('/')
    expect(seen).toEqual(['setup', 'mount:dark', 'mount2'])
    expect(ctx!.quick).toBe(false)
    expect(fw.invoke).toHaveBeenCalledWith('set_due_count', { n: 4 }, undefined)
    expect(fw.listen.mock.calls.map((c) => c[0])).toContain('tray-review')

    ctx!.reportFailure('無法讀取學習紀錄：')(new Error('boom'))
    expect(useUiStore(pinia).toast).toMatchObject({ msg: '無法讀取學習紀錄：boom', icon: 'alert' })
    ctx!.reportFailure('無法讀取情境：')('壞掉了')
    expect(useUiStore(pinia).toast.msg).toBe('無法讀取情境：壞掉了')
  })

  it('Ctrl+K opens the palette over any page and closes it again', async () => {
    await start('/report')
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, cancelable: true }))
    await vi.waitFor(() => expect(document.querySelector('.modal.palette .pal-in input')).not.toBeNull())
    expect(document.activeElement).toBe(document.querySelector('.pal-in input'))
    pressKey('K')
    await nextTick()
    expect(document.querySelector('.pal-in')).toBeNull()
  })

  it('page keys switch pages, but not on the talk session page', async () => {
    await start('/')
    pressKey('4')
    await vi.waitFor(() => expect(router.currentRoute.value.path).toBe('/lexicon'))
    await router.push('/talk/session')
    pressKey('1')
    await nextTick()
    expect(router.currentRoute.value.path).toBe('/talk/session')
  })
})

describe('App in the quick window', () => {
  it('renders only the sprite, the page and the toast, starts no bridge and ignores ⌘I', async () => {
    const fw = fakeFw()
    location.hash = '#/quick'
    const toggleMascot = vi.fn()
    let quick: boolean | undefined
    setupSteps.push((c) => {
      c.toggleMascot = toggleMascot
    })
    mountSteps.push((c) => {
      quick = c.quick
    })
    await start('/quick')
    expect(Array.from(w!.el.children).map((e) => e.tagName.toLowerCase() + '.' + e.className)).toEqual([
      'svg.',
      'div.quick',
      'div.toast',
    ])
    expect(quick).toBe(true)
    pressKey('i')
    expect(toggleMascot).not.toHaveBeenCalled()
    // the flag changes, but this window has no palette to show
    pressKey('k')
    await nextTick()
    expect(useUiStore(pinia).paletteOpen).toBe(true)
    expect(document.querySelector('.pal-in')).toBeNull()
    expect(fw.listen.mock.calls.map((c) => c[0])).not.toContain('tray-review')
    expect(fw.invoke.mock.calls.map((c) => c[0])).not.toContain('set_due_count')
  })
})
