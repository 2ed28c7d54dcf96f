import { describe, expect, it } from 'vitest'
import { nextTick, ref, defineComponent, h } from 'vue'
import { iconNames } from '../lib/icons'
import { mount } from '../testing/mount'
import Icon from './Icon.vue'
import IconSprite from './IconSprite.vue'

describe('IconSprite', () => {
  const w = mount(IconSprite)
  const svg = w.el.querySelector('svg')!
  const symbols = Array.from(svg.querySelectorAll('symbol'))

  it('is a hidden zero-size sprite of the 34 symbols in order', () => {
    expect([svg.getAttribute('width'), svg.getAttribute('height'), svg.getAttribute('aria-hidden')]).toEqual([
      '0',
      '0',
      'true',
    ])
    expect(svg.getAttribute('style')).toContain('position: absolute')
    expect(symbols.map((s) => s.id)).toEqual(iconNames.map((n) => `i-${n}`))
    expect(symbols).toHaveLength(34)
    for (const s of symbols) expect(s.getAttribute('viewBox')).toBe('0 0 24 24')
  })

  it('draws outlines only, except the five solid pips of the die', () => {
    const painted = Array.from(svg.querySelectorAll('[stroke], [fill]'))
    expect(painted).toHaveLength(5)
    for (const el of painted) {
      expect(el.closest('symbol')!.id).toBe('i-dice')
      expect(el.tagName.toLowerCase()).toBe('circle')
      expect([el.getAttribute('r'), el.getAttribute('fill'), el.getAttribute('stroke')]).toEqual([
        '1.4',
        'currentColor',
        'none',
      ])
    }
  })

  it('keeps to the family style: shapes only, one decimal, rounded corners 1.8 to 3.5', () => {
    for (const s of symbols) {
      for (const el of Array.from(s.children)) {
        expect(['path', 'rect', 'circle']).toContain(el.tagName.toLowerCase())
        for (const a of Array.from(el.attributes)) {
          for (const num of a.value.match(/\d*\.\d+/g) ?? []) expect(num.split('.')[1].length, `${s.id} ${num}`).toBe(1)
        }
        if (el.tagName.toLowerCase() === 'rect') {
          const rx = Number(el.getAttribute('rx'))
          expect(rx >= 1.8 && rx <= 3.5, `${s.id} rx ${rx}`).toBe(true)
        }
      }
    }
  })
})

describe('Icon', () => {
  it('points at its symbol, switches with its name and stays a sized box for unknown names', async () => {
    const name = ref('volume')
    const sm = ref(false)
    const w = mount(defineComponent({ setup: () => () => h(Icon, { name: name.value, sm: sm.value }) }))
    const svg = w.el.querySelector('svg')!
    expect(svg.getAttribute('class')).toBe('ic')
    expect(svg.getAttribute('aria-hidden')).toBe('true')
    expect(svg.querySelector('use')!.getAttribute('href')).toBe('#i-volume')
    name.value = 'mute'
    sm.value = true
    await nextTick()
    // the same element, re-pointed
    expect(w.el.querySelector('svg')).toBe(svg)
    expect(svg.querySelector('use')!.getAttribute('href')).toBe('#i-mute')
    expect(svg.getAttribute('class')).toBe('ic sm')
    name.value = 'nonexistent'
    await nextTick()
    expect(svg.querySelector('use')!.getAttribute('href')).toBe('#i-nonexistent')
    w.unmount()
  })
})
