import { describe, expect, it } from 'vitest'
import { freeScenePlaces } from './tutor'
import { placeKey, placeKeywords, scenePhase } from './talkScene'

const bare = { place: '', title: '', request: '' }

describe('placeKey', () => {
  it.each([
    ['大阪・梅田の居酒屋、金曜の夜', 'izakaya'],
    ['深夜のラーメン屋', 'ramen'],
    ['京都のそば処', 'soba'],
    ['駅前の立ち食いそば', 'ramen'],
    ['古都駅のホーム', 'kotoeki'],
    ['どこか', ''],
  ])('%s → %s', (place, key) => {
    expect(placeKey({ ...bare, place })).toBe(key)
  })

  it('takes origin, then the resident\'s home, then setting, then place, title and request in order', () => {
    expect(placeKey({ ...bare, origin: 'cafe', residentId: 'kazuko', setting: 'bank', place: '居酒屋' })).toBe('cafe')
    expect(placeKey({ ...bare, origin: 'nowhere', setting: 'bank', place: '居酒屋' })).toBe('bank')
    expect(placeKey({ ...bare, setting: 'other', place: '', title: 'カフェで', request: '在銀行' })).toBe('cafe')
    expect(placeKey({ ...bare, request: '在銀行換錢' })).toBe('bank')
  })

  it('holds the 64 scene places, each once', () => {
    const keys = placeKeywords.map(([k]) => k)
    expect(new Set(keys).size).toBe(64)
    expect([...keys].sort()).toEqual([...freeScenePlaces].sort())
  })
})

describe('scenePhase', () => {
  it.each([
    ['大阪・梅田の居酒屋、金曜の夜', 12, 'night'],
    ['深夜のラーメン屋', 12, 'night'],
    ['夕方の公園', 12, 'dusk'],
    ['朝の駅', 22, 'day'],
    ['ランチの食堂', 22, 'day'],
    ['京都のそば処', 22, 'night'],
    ['京都のそば処', 17, 'dusk'],
    ['京都のそば処', 9, 'day'],
  ])('%s at %i h → %s', (place, hour, phase) => {
    expect(scenePhase(place, hour)).toBe(phase)
  })
})
