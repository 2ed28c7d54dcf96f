import { describe, expect, it } from 'vitest'
import { diffChars, MAX_CELLS, type Run } from './textDiff'

const same = (text: string): Run => ({ kind: 'same', text })
const del = (text: string): Run => ({ kind: 'del', text })
const ins = (text: string): Run => ({ kind: 'ins', text })

function read(runs: Run[], keep: 'del' | 'ins'): string {
  return runs.filter((r) => r.kind === 'same' || r.kind === keep).map((r) => r.text).join('')
}

describe('diffChars', () => {
  it.each<[string, string, string, Run[]]>([
    ['both empty', '', '', []],
    ['only the first empty', '', '學生', [ins('學生')]],
    ['only the second empty', '學生', '', [del('學生')]],
    ['equal texts', '私は学生です', '私は学生です', [same('私は学生です')]],
    ['a changed end', 'abc', 'abd', [same('ab'), del('c'), ins('d')]],
    // the tie at the start deletes first; the island "b" is folded in
    ['a swap', 'ab', 'ba', [del('ab'), ins('ba')]],
    ['particles and an ending', '私は学生です', '私が学生でした',
      [same('私'), del('は'), ins('が'), same('学生で'), del('す'), ins('した')]],
    ['an island between two changes', 'aXbYc', 'aZbWc', [same('a'), del('XbY'), ins('ZbW'), same('c')]],
    ['two-character island folded', 'aXbbYc', 'aZbbWc', [same('a'), del('XbbY'), ins('ZbbW'), same('c')]],
    ['three-character island kept', 'aXbbbYc', 'aZbbbWc',
      [same('a'), del('X'), ins('Z'), same('bbb'), del('Y'), ins('W'), same('c')]],
    // short agreement at either end is never folded
    ['short same at both ends', 'aXb', 'aYb', [same('a'), del('X'), ins('Y'), same('b')]],
    ['emoji count as one character', '😀a😀', '😃a😀', [del('😀'), ins('😃'), same('a😀')]],
    ['an emoji island is one character', 'x😀y', 'z😀w', [del('x😀y'), ins('z😀w')]],
  ])('%s', (_, a, b, runs) => {
    expect(diffChars(a, b)).toEqual(runs)
  })

  it('keeps both texts readable from the runs, with neighbours of different kinds', () => {
    const pairs = [
      ['きのうは友達と映画を見ました', 'きのう友達と映画を見に行きました'],
      ['すみません、駅はどこですか', 'すみません、駅はどちらですか'],
      ['東京に行きたい', '京都へ行きたかった'],
      ['🍣を食べた', '🍣🍺を食べました'],
    ]
    for (const [a, b] of pairs) {
      const runs = diffChars(a, b)
      expect(read(runs, 'del')).toBe(a)
      expect(read(runs, 'ins')).toBe(b)
      expect(runs.every((r) => r.text.length > 0)).toBe(true)
      for (let k = 1; k < runs.length; k++) {
        expect(runs[k].kind === 'same' && runs[k - 1].kind === 'same').toBe(false)
        // inside a change group the deletion comes first
        expect(runs[k - 1].kind === 'ins' && runs[k].kind === 'del').toBe(false)
      }
    }
  })

  it('answers a plain replacement past the table bound, after the shared start', () => {
    const side = Math.ceil(Math.sqrt(MAX_CELLS))
    const a = '前' + 'あい'.repeat(side)
    const b = '前' + 'いあ'.repeat(side)
    expect(diffChars(a, b)).toEqual([same('前'), del(a.slice(1)), ins(b.slice(1))])
  })

  it('compares in full up to the bound', () => {
    const n = Math.sqrt(MAX_CELLS) - 1
    const a = 'a' + 'x'.repeat(n - 1)
    const b = 'b' + 'x'.repeat(n - 1)
    expect(diffChars(a, b)).toEqual([del('a'), ins('b'), same('x'.repeat(n - 1))])
  })
})
