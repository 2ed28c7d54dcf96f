import { describe, expect, it } from 'vitest'
import { lifeNotes } from './lifeNotes'
import { cityOf } from './places'
import { relationsTable } from './relations'
import { residentById, residents } from './residents'
import { whereaboutsTable } from './whereabouts'

// Every Chinese text that belongs to a resident, with that resident's id.
function ownedTexts(): [string, string][] {
  const out: [string, string][] = []
  for (const r of residents) for (const t of [r.job, r.traits, ...r.scenes]) out.push([r.id, t])
  for (const [id, n] of Object.entries(lifeNotes)) for (const t of [n.likes, n.worry, n.secret ?? '']) out.push([id, t])
  for (const [a, b, ab, ba] of relationsTable) out.push([a, ab], [b, ba])
  for (const [id, byPhase] of Object.entries(whereaboutsTable)) {
    for (const [, doing, scene] of Object.values(byPhase)) out.push([id, doing], [id, scene ?? ''])
  }
  return out
}

// Words that end like a form of address but name nobody.
const notNames = ['一見さん']

describe('cross-references between the world texts', () => {
  it('names, wherever a form of address appears, a resident of the same city', () => {
    const honorific = /さん|くん|ちゃん/g
    for (const [owner, text] of ownedTexts()) {
      const city = cityOf(residentById(owner)!.place)
      for (const m of text.matchAll(honorific)) {
        const end = m.index + m[0].length
        const before = text.slice(0, end)
        if (notNames.some((w) => before.endsWith(w))) continue
        // The longest name wins: 小林さん also ends in 林さん.
        const named = residents.filter((r) => before.endsWith(r.name)).sort((x, y) => y.name.length - x.name.length)
        expect(named.length, `${owner}: ${text}`).toBeGreaterThan(0)
        expect(cityOf(named[0].place), `${owner}: ${text}`).toBe(city)
      }
    }
  })

  it('keeps the names and jobs that other texts rely on', () => {
    expect(residentById('sato')?.name).toBe('佐藤さん')
    expect(residentById('kobayashi')).toMatchObject({ name: '小林さん', place: 'cityhall' })
    expect(residentById('takumi')).toMatchObject({ name: '拓海くん', place: 'bakery', job: '麵包師傅' })
    expect(residentById('haruto')?.name).toBe('ハルトくん')
    expect(residentById('ito')?.name).toBe('伊藤くん')
    expect(residentById('kenji')?.name).toBe('健二さん')
    expect(residentById('yuto')).toMatchObject({ name: '悠斗くん', place: 'cards' })
    expect(residentById('sayuri')).toMatchObject({ name: '小百合さん', place: 'teien' })
    expect(residentById('yui')?.job).toContain('美髮店助理')
    expect(residentById('kaori')?.job).toContain('麵包店老闆娘')
    expect(residentById('ishida')?.gender).toBe('m')
  })

  it.each([
    ['廣瀬'], ['三萬圓'], ['在家裡店裡'], ['買電鍋'], ['買宵夜'], ['妹妹舞妓'],
  ])('writes no %s', (fragment) => {
    expect(ownedTexts().filter(([, t]) => t.includes(fragment))).toEqual([])
    expect(residents.filter((r) => r.name.includes(fragment))).toEqual([])
  })

  it('keeps rough Osaka forms out of the old capital', () => {
    // 古賀さん's description is given as it stands.
    const kyoto = residents.filter((r) => r.kyoto && r.id !== 'koga')
    expect(kyoto.filter((r) => /やで|したる/.test(r.speech)).map((r) => r.id)).toEqual([])
    expect(residents.filter((r) => r.speech.includes('レシートはご利用')).map((r) => r.id)).toEqual([])
  })
})
