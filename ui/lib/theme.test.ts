import { afterEach, describe, expect, it, vi } from 'vitest'
import type { EventHandler } from '../bridge'
import { applyTheme, followReducedMotion, readTheme } from './theme'

const root = document.documentElement

afterEach(() => {
  localStorage.clear()
  root.removeAttribute('data-theme')
  root.className = ''
  delete window.__fw
  vi.restoreAllMocks()
})

describe('theme', () => {
  it.each([
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', null],
    ['Dark', null],
    [null, null],
  ])('tv.theme %j gives data-theme %j', (stored, attr) => {
    root.setAttribute('data-theme', 'dark')
    if (stored !== null) localStorage.setItem('tv.theme', stored)
    applyTheme()
    expect(root.getAttribute('data-theme')).toBe(attr)
  })

  it('a failed read leaves the theme to the system', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied')
    })
    expect(readTheme()).toBe('system')
  })
})

describe('followReducedMotion', () => {
  it('follows the desktop setting pushed by the native side', async () => {
    let handler: EventHandler | undefined
    const unlisten = vi.fn()
    window.__fw = {
      invoke: vi.fn(),
      listen: vi.fn(async (_e: string, h: EventHandler) => {
        handler = h
        return unlisten
      }),
      emit: vi.fn(),
    }
    const stop = followReducedMotion()
    await vi.waitFor(() => expect(handler).toBeDefined())
    handler!({ event: 'reduced-motion', payload: true })
    expect(root.classList.contains('reduce-motion')).toBe(true)
    handler!({ event: 'reduced-motion', payload: false })
    expect(root.classList.contains('reduce-motion')).toBe(false)
    stop()
    await vi.waitFor(() => expect(unlisten).toHaveBeenCalled())
  })
})
