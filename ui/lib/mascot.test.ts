import { beforeEach, describe, expect, it } from 'vitest'
import {
  armVars,
  characterOf,
  mascotCharacters,
  mascotIds,
  mascotPicture,
  moods,
  readPrefs,
  writePrefs,
} from './mascot'

beforeEach(() => localStorage.clear())

describe('characters', () => {
  it('are the six in order with their names, kinds and measures', () => {
    expect(mascotIds.map((id) => [id, mascotCharacters[id].name, mascotCharacters[id].kind])).toEqual([
      ['momo', 'モモ', '小飛鼠'],
      ['mame', 'マメ', '豆柴'],
      ['mochi', 'モチ', '小海豹'],
      ['sui', 'スイ', '小水獺'],
      ['koto', 'コト', '言霊'],
      ['aun', 'あうん', '狛犬'],
    ])
    expect(mascotIds.map((id) => [mascotCharacters[id].eye, mascotCharacters[id].noseY, mascotCharacters[id].arm])).toEqual([
      [{ dx: 27, y: 71, r: 15.5 }, 76.5, { colour: '#cdb9ab', dx: 31, y: 110, rest: 58 }],
      [{ dx: 31, y: 66, r: 11.5 }, 71, { colour: '#fff6ea', dx: 18, y: 122, rest: 0 }],
      [{ dx: 28, y: 66, r: 11 }, 70, { colour: '#fffdfb', dx: 44, y: 116, rest: -34 }],
      [{ dx: 30, y: 62, r: 11.5 }, 64, { colour: '#a37a64', dx: 20, y: 120, rest: 4 }],
      [{ dx: 28, y: 66, r: 11.5 }, 71, { colour: '#fffdfd', dx: 22, y: 122, rest: 0 }],
      [{ dx: 27.5, y: 67, r: 11 }, 69, { colour: '#fff6ea', dx: 20, y: 124, rest: 5 }],
    ])
    // the seal and the word spirit wear nothing; momo's snack is its acorn, not a rice ball
    expect(mascotIds.filter((id) => !mascotCharacters[id].wear)).toEqual(['mochi', 'koto'])
    expect(new Set(mascotIds.map((id) => mascotCharacters[id].snack)).size).toBe(2)
  })

  it('set the pose variables from their arms', () => {
    expect(armVars(mascotCharacters.momo)).toEqual({ '--rest': '58deg', '--up-x': '6px', '--up-y': '-2px', '--hold-x': '6px', '--hold-y': '4px' })
    expect(armVars(mascotCharacters.mochi)).toEqual({ '--rest': '-34deg', '--up-x': '0px', '--up-y': '-8px', '--hold-x': '-7px', '--hold-y': '-2px' })
    expect(armVars(mascotCharacters.mame)['--up-x']).toBe('8px')
  })

  it('reads an unknown id as momo', () => {
    expect(characterOf('rex').id).toBe('momo')
    expect(characterOf(undefined).id).toBe('momo')
  })
})

describe('pictures', () => {
  it.each([
    ['full', 120, '0 -10 172 166', 116],
    ['bust', 60, '0 -12 160 120', 45],
    ['peek', 88, '0 -12 160 112', 62],
    ['glide', 170, '0 -14 220 198', 153],
  ] as const)('%s at %i has its box and height', (view, size, box, height) => {
    const p = mascotPicture('momo', 'idle', view, size)
    expect([p.viewBox, p.width, p.height]).toEqual([box, size, height])
    expect(p.clip).toBe(view === 'peek')
  })

  it('draw outlines first at 7.4 and mirror about x = 80, with one decimal at most', () => {
    for (const id of mascotIds) {
      const { inner } = mascotPicture(id, 'wave')
      expect(inner).toContain('stroke-width="7.4"')
      expect(inner).toContain('matrix(-1 0 0 1 160 0)')
      expect(inner).not.toMatch(/\d\.\d\d/)
    }
  })

  it('show each mood with its eyes, mouth, paws and marks', () => {
    const p = (mood: string) => mascotPicture('mame', mood).inner
    expect(p('talk')).toContain('class="lip-shut"')
    expect(p('talk')).toContain('class="lip-open"')
    expect(p('sorry')).toContain('class="brows"')
    expect(p('sorry')).toContain('class="tear"')
    expect(p('idle')).toContain('class="blink"')
    expect(p('jump')).not.toContain('class="blink"')
    expect(p('read')).toContain('class="prop book"')
    expect(p('eat')).toContain('class="crumb c3"')
    // paws in front: the arms come last in the figure, otherwise inside the body
    expect(p('wave').lastIndexOf('arm-r')).toBeGreaterThan(p('wave').indexOf('class="head"'))
    expect(p('idle').indexOf('arm-r')).toBeLessThan(p('idle').indexOf('class="head"'))
    expect(p('idle')).not.toContain('class="mk')
    for (const mood of ['listen', 'talk', 'think', 'jump', 'dance', 'pet', 'sorry']) expect(p(mood)).toContain('class="mk mk1"')
    expect(moods).toHaveLength(12)
  })

  it('puts momo to sleep under a blanket, without tail, arms or wear', () => {
    const asleep = mascotPicture('momo', 'sleep').inner
    expect(asleep).not.toMatch(/class="(tail|arm|wear)/)
    expect(asleep).toContain('class="bubble"')
    expect(mascotPicture('sui', 'sleep').inner).toContain('class="tail"')
  })

  it('peeks with open eyes and a calm mouth whatever the mood', () => {
    const sorry = mascotPicture('koto', 'sorry', 'peek').inner
    expect(sorry).toBe(mascotPicture('koto', 'idle', 'peek').inner)
    expect(sorry).toContain('class="blink"')
    expect(sorry).not.toContain('class="brows"')
    expect(sorry).not.toContain('class="mk')
  })

  it('glides only as momo', () => {
    expect(mascotPicture('momo', 'idle', 'glide').view).toBe('glide')
    expect(mascotPicture('momo', 'idle', 'glide').inner).toContain('class="membrane"')
    expect(mascotPicture('aun', 'idle', 'glide').view).toBe('full')
  })
})

describe('preferences', () => {
  it.each([
    ['nothing stored', null, { who: 'momo', on: true, fly: true }],
    ['unreadable JSON', '{who:', { who: 'momo', on: true, fly: true }],
    ['not an object', '[1]', { who: 'momo', on: true, fly: true }],
    ['an unknown who', '{"who":"rex","on":false}', { who: 'momo', on: false, fly: true }],
    ['on 0 counts as on', '{"who":"aun","on":0,"fly":null}', { who: 'aun', on: true, fly: true }],
    ['only false turns a switch off', '{"who":"sui","on":"false","fly":false}', { who: 'sui', on: true, fly: false }],
  ])('%s', (_name, stored, prefs) => {
    if (stored !== null) localStorage.setItem('tv.mascot', stored)
    expect(readPrefs()).toEqual(prefs)
  })

  it('are written as JSON, and a refused write is ignored', () => {
    writePrefs({ who: 'koto', on: false, fly: true })
    expect(localStorage.getItem('tv.mascot')).toBe('{"who":"koto","on":false,"fly":true}')
    const setItem = Storage.prototype.setItem
    Storage.prototype.setItem = () => {
      throw new Error('full')
    }
    try {
      expect(() => writePrefs({ who: 'momo', on: true, fly: true })).not.toThrow()
    } finally {
      Storage.prototype.setItem = setItem
    }
  })
})
