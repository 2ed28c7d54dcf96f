import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { applyZoom, chooseZoom, readZoom, stepZoom, zoomLevel } from './zoom'

beforeEach(() => {
  localStorage.clear()
  document.documentElement.style.removeProperty('zoom')
})
afterEach(() => {
  delete window.__fw
  vi.restoreAllMocks()
})

describe('readZoom', () => {
  it.each([
    [null, 1.15],
    ['1', 1],
    ['1.15', 1.15],
    ['1.3', 1.3],
    ['1.2', 1.15],
    ['abc', 1.15],
    ['', 1.15],
  ])('tv.zoom %j reads as %s', (stored, level) => {
    if (stored !== null) localStorage.setItem('tv.zoom', stored)
    expect(readZoom()).toBe(level)
  })

  it('falls back to 1.15 when storage cannot be read', () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new Error('denied')
    })
    expect(readZoom()).toBe(1.15)
  })
})

describe('stepZoom', () => {
  it.each([
    [1, 0, 1.15],
    [1.3, 0, 1.15],
    [1, 1, 1.15],
    [1.15, 1, 1.3],
    [1.3, 1, 1.3],
    [1.3, -1, 1.15],
    [1, -1, 1],
    // a level outside the table counts as the middle one
    [1.2, 1, 1.3],
    [1.2, -1, 1],
  ] as const)('from %s by %s gives %s and stores it', (from, step, to) => {
    zoomLevel.value = from
    stepZoom(step)
    expect(zoomLevel.value).toBe(to)
    expect(localStorage.getItem('tv.zoom')).toBe(String(to))
  })
})

describe('applyZoom', () => {
  it('in the app sets the webview zoom and ignores a refusal', async () => {
    const invoke = vi.fn(() => Promise.reject('Command plugin:webview|set_webview_zoom not allowed by ACL'))
    window.__fw = { invoke, listen: vi.fn(), emit: vi.fn() }
    chooseZoom(1.3)
    expect(invoke).toHaveBeenCalledWith('plugin:webview|set_webview_zoom', { value: 1.3 }, undefined)
    expect(document.documentElement.style.getPropertyValue('zoom')).toBe('')
    await Promise.resolve()
  })

  it('outside the app zooms the root element', () => {
    zoomLevel.value = 1
    applyZoom()
    expect(document.documentElement.style.getPropertyValue('zoom')).toBe('1')
  })

  it('keeps the chosen level when it cannot be stored', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new Error('full')
    })
    chooseZoom(1)
    expect(zoomLevel.value).toBe(1)
  })
})
