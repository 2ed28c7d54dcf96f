import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { setVisibility } from '../testing/fakeFw'
import { mount, type Mounted } from '../testing/mount'
import Mascot from './Mascot.vue'

let w: Mounted | undefined
let focused = true
const svg = () => w!.el.querySelector('svg')!
const classes = () => Array.from(svg().classList)
const still = () => svg().classList.contains('still')

beforeEach(() => {
  vi.useFakeTimers()
  focused = true
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused)
  setVisibility('visible', false)
})
afterEach(() => {
  w?.unmount()
  w = undefined
  vi.useRealTimers()
  vi.restoreAllMocks()
})

describe('Mascot', () => {
  it.each([
    [{ size: 120 }, '0 -10 172 166', '120', '116', ['mascot', 'm-idle']],
    [{ view: 'full', mood: 'dance', size: 104 }, '0 -10 172 166', '104', '100', ['mascot', 'm-dance']],
    [{ view: 'bust', mood: 'think', size: 60 }, '0 -12 160 120', '60', '45', ['mascot', 'm-think']],
    [{ view: 'peek', mood: 'sorry', size: 88 }, '0 -12 160 112', '88', '62', ['mascot', 'm-peek', 'clip']],
    [{ view: 'glide', size: 170 }, '0 -14 220 198', '170', '153', ['mascot', 'm-glide']],
    [{ who: 'aun', view: 'glide', mood: 'jump', size: 170 }, '0 -10 172 166', '170', '164', ['mascot', 'm-jump']],
  ])('%j draws one labelled picture', (props, box, width, height, cls) => {
    w = mount(Mascot, { props })
    expect(w.el.children).toHaveLength(1)
    expect([svg().getAttribute('viewBox'), svg().getAttribute('width'), svg().getAttribute('height')]).toEqual([box, width, height])
    expect(classes()).toEqual(cls)
    expect(svg().getAttribute('role')).toBe('img')
    expect(svg().getAttribute('aria-label')).toBe('who' in props ? '狛犬あうん' : '小飛鼠モモ')
    expect(svg().getAttribute('style')).toContain('--rest:')
  })

  it('shows the calm face when peeking, whatever the mood', () => {
    w = mount(Mascot, { props: { view: 'peek', mood: 'sorry' } })
    expect(svg().querySelector('.blink')).not.toBeNull()
    expect(svg().querySelector('.brows')).toBeNull()
  })

  it('stands still when told to', () => {
    w = mount(Mascot, { props: { still: true } })
    expect(still()).toBe(true)
  })

  it('when calm, moves for 4 s and rests for 7 s, over and over', async () => {
    w = mount(Mascot, { props: { calm: true } })
    expect(still()).toBe(false)
    await vi.advanceTimersByTimeAsync(3999)
    expect(still()).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(still()).toBe(true)
    await vi.advanceTimersByTimeAsync(6999)
    expect(still()).toBe(true)
    await vi.advanceTimersByTimeAsync(1)
    expect(still()).toBe(false)
    await vi.advanceTimersByTimeAsync(4000)
    expect(still()).toBe(true)
  })

  it('rests in a background window when calm, and on a hidden page always', async () => {
    focused = false
    w = mount(Mascot, { props: { calm: true } })
    await vi.advanceTimersByTimeAsync(1500)
    expect(still()).toBe(true)
    // the calm timer's moving phase does not wake it
    await vi.advanceTimersByTimeAsync(11000)
    expect(still()).toBe(true)
    focused = true
    window.dispatchEvent(new Event('focus'))
    await nextTick()
    expect(still()).toBe(false)
    w.unmount()

    w = mount(Mascot, { props: {} })
    focused = false
    window.dispatchEvent(new Event('blur'))
    await nextTick()
    expect(still()).toBe(false)
    setVisibility('hidden')
    await nextTick()
    expect(still()).toBe(true)
    setVisibility('visible')
    await nextTick()
    expect(still()).toBe(false)
  })
})
