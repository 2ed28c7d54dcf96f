import { describe, expect, it } from 'vitest'
import { type FormKey, conjugate, conjugationTable, respell, tableCells, verbInfo, verbInfos } from './conjugate'
import { word } from '../testing/wordFixture'

const keys: FormKey[] = ['masu', 'te', 'ta', 'nai', 'potential', 'volitional', 'imperative', 'ba', 'passive', 'causative']

describe('conjugate: full rows', () => {
  it.each([
    ['かく', 'godan', 'かきます かいて かいた かかない かける かこう かけ かけば かかれる かかせる'],
    ['たべる', 'ichidan', 'たべます たべて たべた たべない たべられる たべよう たべろ たべれば たべられる たべさせる'],
    ['する', 'suru', 'します して した しない できる しよう しろ すれば される させる'],
    ['くる', 'kuru', 'きます きて きた こない こられる こよう こい くれば こられる こさせる'],
    ['べんきょうする', 'suru', 'べんきょうします べんきょうして べんきょうした べんきょうしない べんきょうできる べんきょうしよう べんきょうしろ べんきょうすれば べんきょうされる べんきょうさせる'],
  ])('%s (%s)', (kana, cls, row) => {
    expect(keys.map((k) => conjugate(kana, cls, k)).join(' ')).toBe(row)
  })
})

describe('conjugate: special cases', () => {
  it.each([
    ['いく', 'godan', 'te', 'いって'],
    ['いく', 'godan', 'ta', 'いった'],
    ['もっていく', 'godan', 'te', 'もっていって'],
    ['ゆく', 'godan', 'ta', 'ゆった'],
    ['きく', 'godan', 'te', 'きいて'],
    ['いう', 'godan', 'te', 'いって'],
    ['いう', 'godan', 'nai', 'いわない'],
    ['およぐ', 'godan', 'te', 'およいで'],
    ['およぐ', 'godan', 'ta', 'およいだ'],
    ['しぬ', 'godan', 'te', 'しんで'],
    ['よむ', 'godan', 'ta', 'よんだ'],
    ['はなす', 'godan', 'te', 'はなして'],
    ['ある', 'godan', 'nai', 'ない'],
    ['くださる', 'godan', 'masu', 'くださいます'],
    ['くださる', 'godan', 'imperative', 'ください'],
    ['いらっしゃる', 'godan', 'masu', 'いらっしゃいます'],
    ['くれる', 'ichidan', 'imperative', 'くれ'],
    ['おくれる', 'ichidan', 'imperative', 'おくれろ'],
    [' たべる　', 'ichidan', 'masu', 'たべます'],
    ['もってくる', 'kuru', 'nai', 'もってこない'],
    ['とう', 'godan', 'te', 'とうて'],
    ['とう', 'godan', 'ta', 'とうた'],
    ['こう', 'godan', 'te', 'こうて'],
    ['こう', 'godan', 'ta', 'こうた'],
    ['とう', 'godan', 'nai', 'とわない'],
    ['かう', 'godan', 'te', 'かって'],
    ['あいする', 'suru', 'nai', 'あいさない'],
    ['あいする', 'suru', 'potential', 'あいせる'],
    ['あいする', 'suru', 'imperative', 'あいせ'],
    ['あいする', 'suru', 'volitional', 'あいそう'],
    ['あいする', 'suru', 'te', 'あいして'],
    ['あいする', 'suru', 'passive', 'あいされる'],
  ])('%s %s %s → %s', (kana, cls, key, out) => {
    expect(conjugate(kana, cls, key)).toBe(out)
  })

  it.each([
    ['かく', 'godan', 'masen'],
    ['かく', 'godan', 'dictionary'],
    ['たべる', 'ichidan', 'toString'],
    ['く', 'godan', 'masu'],
    ['かな', 'godan', 'masu'],
    ['る', 'ichidan', 'masu'],
    ['たべる', 'suru', 'masu'],
    ['たべる', 'kuru', 'masu'],
    ['たべる', 'nidan', 'masu'],
    ['たべる', null, 'masu'],
    ['ある', 'godan', 'potential'],
    ['ある', 'godan', 'passive'],
  ])('%s %s %s → null', (kana, cls, key) => {
    expect(conjugate(kana, cls, key)).toBeNull()
  })
})

describe('respell', () => {
  it.each([
    ['食べる', 'たべる', 'ichidan', 'たべさせる', '食べさせる'],
    ['来る', 'くる', 'kuru', 'こない', '来ない'],
    ['来る', 'くる', 'kuru', 'きます', '来ます'],
    ['勉強する', 'べんきょうする', 'suru', 'べんきょうできる', '勉強できる'],
    ['書く', 'かく', 'godan', 'かいて', '書いて'],
    ['たべる', 'たべる', 'ichidan', 'たべます', null],
    ['', 'たべる', 'ichidan', 'たべます', null],
    ['猫', 'ねこ', 'godan', 'ねこ', null],
    ['行く', 'いく', 'godan', 'ゆきます', null],
  ])('%s/%s + %s', (kanji, kana, cls, form, out) => {
    expect(respell(kanji, kana, cls, form)).toBe(out)
  })
})

const verb = (japanese: string, kana: string, extra = {}) =>
  word({ japanese: [japanese], kana: [kana], reading: [''], partOfSpeech: ['動詞'], ...extra })

describe('verbInfo', () => {
  it('guesses a suru noun', () => {
    const info = verbInfo(word({ japanese: ['勉強'], kana: ['べんきょう'], partOfSpeech: ['サ変動詞'] }))
    expect(info).toMatchObject({ cls: 'suru', kana: 'べんきょうする', kanji: '勉強する', guessed: true })
    expect(conjugationTable(info!).forms[1].cell).toEqual({ kana: 'べんきょうできる', kanji: '勉強できる', name: '可能形' })
  })

  it.each([
    ['帰る', 'かえる', 'godan'],
    ['着る', 'きる', 'ichidan'],
    ['きる', 'きる', 'godan'],
    ['起きる', 'おきる', 'ichidan'],
    ['散歩する', 'さんぽする', 'suru'],
    ['コピー', 'コピー', 'suru'],
    ['持って来る', 'もってくる', 'kuru'],
    ['やって来る', 'やってくる', 'kuru'],
    ['連れて来る', 'つれてくる', 'kuru'],
    ['混じる', 'まじる', 'godan'],
    ['交じる', 'まじる', 'godan'],
    ['照る', 'てる', 'godan'],
    ['弄る', 'いじる', 'godan'],
    ['齧る', 'かじる', 'godan'],
    ['毟る', 'むしる', 'godan'],
    ['漲る', 'みなぎる', 'godan'],
    ['滾る', 'たぎる', 'godan'],
    ['契る', 'ちぎる', 'godan'],
    ['耽る', 'ふける', 'godan'],
    ['抓る', 'つねる', 'godan'],
    ['捩じる', 'ねじる', 'godan'],
    ['煎る', 'いる', 'godan'],
    ['見る', 'みる', 'ichidan'],
    ['信じる', 'しんじる', 'ichidan'],
    ['老ける', 'ふける', 'ichidan'],
  ])('%s/%s guessed %s', (japanese, kana, cls) => {
    expect(verbInfo(verb(japanese, kana))).toMatchObject({ cls, guessed: true })
  })

  it('reads カ変 in a label as kuru', () => {
    expect(verbInfo(verb('もってくる', 'もってくる', { partOfSpeech: ['カ変動詞'] }))).toMatchObject({ cls: 'kuru' })
    expect(verbInfo(verb('もってくる', 'もってくる'))).toMatchObject({ cls: 'godan' })
  })

  it('trusts the entry class and refuses what cannot conjugate', () => {
    expect(verbInfo(verb('着る', 'きる', { verbClass: 'godan' }))).toMatchObject({ cls: 'godan', guessed: false })
    expect(verbInfo(verb('食べます', 'たべます'))).toBeNull()
    expect(verbInfo(word({ japanese: ['猫'], kana: ['ねこ'], partOfSpeech: ['名詞'] }))).toBeNull()
  })

  it('builds one info per distinct written form', () => {
    const w = word({
      japanese: ['分かる', '判る', '分かる', '分'], kana: ['わかる', 'わかる'], reading: ['wakaru', 'wakaru'],
      partOfSpeech: ['動詞'], verbClass: 'godan',
    })
    expect(verbInfos(w).map((i) => [i.kanji, i.kana, i.cls, i.guessed])).toEqual([
      ['分かる', 'わかる', 'godan', false],
      ['判る', 'わかる', 'godan', true],
    ])
    expect(verbInfos(word({ japanese: ['猫'], partOfSpeech: ['名詞'] }))).toEqual([])
  })
})

describe('conjugationTable and tableCells', () => {
  it('fills the grid of 来る in kanji', () => {
    const t = conjugationTable(verbInfo(verb('来る', 'くる'))!)
    expect(t.grid.map((r) => [r.label, r.plain && r.plain.kanji, r.polite && r.polite.kanji])).toEqual([
      ['現在肯定', '来る', '来ます'],
      ['現在否定', '来ない', '来ません'],
      ['過去肯定', '来た', '来ました'],
      ['過去否定', '来なかった', '来ませんでした'],
    ])
    expect(t.forms.map((f) => f.label)).toEqual(['て形', '可能形', '受身形', '使役形', '意向形', '命令形', 'ば形'])
  })

  it.each([
    ['持って来る', 'もってくる', ['持って来ない', '持って来て', '持って来ます']],
    ['問う', 'とう', ['問わない', '問うて', '問います']],
    ['愛する', 'あいする', ['愛さない', '愛して', '愛します']],
  ])('writes the forms of %s', (japanese, kana, [nai, te, masu]) => {
    const t = conjugationTable(verbInfo(verb(japanese, kana))!)
    expect([t.grid[1].plain?.kanji, t.forms[0].cell?.kanji, t.grid[0].polite?.kanji]).toEqual([nai, te, masu])
  })

  it('leaves the cells of forms that do not exist empty', () => {
    const t = conjugationTable(verbInfo(verb('ある', 'ある'))!)
    expect(t.forms.filter((f) => f.cell === null).map((f) => f.label)).toEqual(['可能形', '受身形'])
  })

  it('merges equal kana and leaves out the dictionary form', () => {
    const cells = tableCells(conjugationTable(verbInfo(verb('食べる', 'たべる'))!))
    expect(cells.map((c) => `${c.name}:${c.kanji}`)).toEqual([
      'ます形:食べます', 'ない形:食べない', 'ません形:食べません', 'た形:食べた', 'ました形:食べました',
      'なかった形:食べなかった', 'ませんでした形:食べませんでした', 'て形:食べて', '可能形・受身形:食べられる',
      '使役形:食べさせる', '意向形:食べよう', '命令形:食べろ', 'ば形:食べれば',
    ])
  })
})
