import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createMemoryHistory } from 'vue-router'
import App from '../App.vue'
import { createAppRouter } from '../router'
import { useUiStore } from '../stores/ui'
import { useUpdateStore } from '../stores/update'
import { useVersionGateStore } from '../stores/versionGate'
import { deferred, FakeFw, trackListeners } from '../testing/fakeFw'
import { mount, type Mounted } from '../testing/mount'
import UpdateRequired from './UpdateRequired.vue'

let pinia: Pinia
let w: Mounted | undefined
let untrack = () => {}

const record = { rid: 1, currentVersion: '1.0.2', version: '1.0.3', date: null, body: '' }

function show(fw = new FakeFw()) {
  fw.install()
  const gate = useVersionGateStore()
  gate.$patch({ current: '1.0.2', required: '1.0.10', outdated: true })
  w = mount(UpdateRequired, { plugins: [pinia] })
  return { gate, update: useUpdateStore(), fw, el: () => w!.el.querySelector('.update-required') }
}

const text = (el: Element | null) => el?.textContent?.replace(/\s+/g, ' ').trim()
const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve()
  await nextTick()
}

beforeEach(() => {
  untrack = trackListeners()
  pinia = createPinia()
  setActivePinia(pinia)
})
afterEach(() => {
  w?.unmount()
  w = undefined
  untrack()
  delete window.__fw
  document.documentElement.className = ''
  location.hash = ''
  vi.restoreAllMocks()
})

describe('UpdateRequired', () => {
  it('renders nothing while the version may be used', async () => {
    const { gate, el } = show()
    gate.outdated = false
    await nextTick()
    expect(el()).toBeNull()
    expect(w!.el.innerHTML).toBe('<!--v-if-->')
  })

  it('asks to check for an update when none is known', () => {
    const { el } = show()
    const root = el()!
    expect([root.getAttribute('role'), root.getAttribute('aria-modal'), root.getAttribute('aria-labelledby')]).toEqual([
      'alertdialog',
      'true',
      'update-required-title',
    ])
    const box = root.querySelector(':scope > .card.box')!
    expect(Array.from(box.children).map((e) => e.tagName.toLowerCase() + (e.className ? '.' + e.className : ''))).toEqual(
      ['h2', 'p', 'p.muted', 'div.actions'],
    )
    expect(box.querySelector('h2#update-required-title')!.textContent).toBe('請更新 Tavelo')
    expect(box.querySelector('p')!.textContent).toBe('這個版本（1.0.2）已經不能使用，請更新到 1.0.10 以上。按「檢查更新」下載新版本。')
    expect(box.querySelector('p.muted')!.textContent).toBe('學習紀錄都存在這台裝置上，更新後還在。')
    const button = box.querySelector('.actions > button.btn.primary')!
    expect(button.querySelector('use')!.getAttribute('href')).toBe('#i-refresh')
    expect(button.querySelector('svg')!.classList.contains('sm')).toBe(true)
    expect(text(button)).toBe('檢查更新')
  })

  it('offers the update it knows, with the install caption and no hint', async () => {
    const { update, el } = show()
    update.$patch({ available: record })
    await nextTick()
    expect(el()!.querySelector('p')!.textContent).toBe('這個版本（1.0.2）已經不能使用，請更新到 1.0.10 以上。')
    const button = el()!.querySelector('.actions > button')! as HTMLButtonElement
    expect(button.querySelector('use')!.getAttribute('href')).toBe('#i-import')
    expect(text(button)).toBe('更新到 1.0.3')
    update.$patch({ phase: 'downloading', percent: 40 })
    await nextTick()
    expect(text(button)).toBe('下載更新中 40%')
    expect(button.disabled).toBe(true)
  })

  it('installs on a click', async () => {
    const { update, el } = show()
    update.$patch({ available: record })
    const install = vi.spyOn(update, 'install').mockResolvedValue()
    await nextTick()
    ;(el()!.querySelector('.actions > button') as HTMLButtonElement).click()
    expect(install).toHaveBeenCalledOnce()
  })

  it('checks for an update, then asks the gate again: a lowered minimum lifts it', async () => {
    const check = deferred<unknown>()
    const fw = new FakeFw()
      .on('plugin:updater|check', () => check.promise)
      .on('app_version_check', () => ({ current: '1.0.2', required: '1.0.0', outdated: false }))
    const { el } = show(fw)
    const button = el()!.querySelector('.actions > button') as HTMLButtonElement
    button.click()
    await flush()
    expect(text(button)).toBe('檢查中⋯')
    expect(button.disabled).toBe(true)
    expect(fw.count('app_version_check')).toBe(0)
    check.reject('連不上更新伺服器，請確認網路') // ignored; the gate is asked anyway
    await flush()
    expect(fw.count('app_version_check')).toBe(1)
    expect(el()).toBeNull()
  })

  it.each([
    ['Android', 'Mozilla/5.0 (Linux; Android 14)', '請安裝新版本的 APK。'],
    ['iOS', 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0)', '請從 Mac 重新安裝新版本。'],
  ])('on a %s page it names the way to reinstall and has no button', async (_, agent, hint) => {
    document.documentElement.classList.add('mobile')
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(agent)
    const { el, update } = show()
    update.$patch({ available: record })
    await nextTick()
    expect(el()!.querySelector('p')!.textContent).toBe(`這個版本（1.0.2）已經不能使用，請更新到 1.0.10 以上。${hint}`)
    expect(el()!.querySelector('.actions')).toBeNull()
  })

  it('cannot be dismissed and is not a modal of the ui store', async () => {
    const { el } = show()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
    el()!.dispatchEvent(new MouseEvent('click', { bubbles: true }))
    await nextTick()
    expect(el()).not.toBeNull()
    expect(useUiStore().modalDepth).toBe(0)
  })
})

describe('UpdateRequired in the App', () => {
  async function app(hash: string) {
    location.hash = hash
    const fw = new FakeFw()
      .on('app_version_check', () => ({ current: '1.0.2', required: '1.0.10', outdated: true }))
      .on('plugin:updater|check', () => null)
      .on('plugin:app|version', () => '1.0.2')
      .install()
    const router = createAppRouter(createMemoryHistory())
    await router.push(hash.slice(1) || '/')
    w = mount(App, { plugins: [pinia, router] })
    await router.isReady()
    await flush()
    return fw
  }

  it('covers the main window, after the toast', async () => {
    const fw = await app('')
    expect(fw.count('app_version_check')).toBe(1)
    expect(fw.count('plugin:updater|check')).toBe(1)
    const top = Array.from(w!.el.children).map((e) => e.className)
    expect(top.slice(-2)).toEqual(['toast', 'update-required'])
  })

  it('never shows in the quick window, which still runs its own checks', async () => {
    const fw = await app('#/quick')
    expect(fw.count('app_version_check')).toBe(1)
    expect(fw.count('plugin:updater|check')).toBe(1)
    expect(w!.el.querySelector('.update-required')).toBeNull()
  })
})
