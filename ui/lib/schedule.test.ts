import { describe, expect, it } from 'vitest'
import { placeByKey, places } from '../data/places'
import { residentById, residents, type Resident } from '../data/residents'
import { whereaboutsTable } from '../data/whereabouts'
import {
  crowdCount, greeting, hoursLabel, isOpen, nowLine, phaseLabels, pickResident, residentsAt, whereabouts,
} from './schedule'
import { phases, type Phase } from './sky'

const res = (id: string) => residentById(id)!

// Feeds fixed numbers and remembers how many were drawn.
function source(...values: number[]) {
  const fn = () => {
    const v = values[Math.min(fn.drawn, values.length - 1)]
    fn.drawn++
    return v
  }
  fn.drawn = 0
  return fn
}

describe('opening hours', () => {
  it('opens places in their phases', () => {
    const cases: [string, boolean, boolean, boolean][] = [
      ['bank', true, false, false],
      ['izakaya', false, true, true],
      ['salon', true, true, false],
      ['station', true, true, true],
      ['cards', true, true, true],
      ['nowhere', true, true, true],
    ]
    for (const [key, ...open] of cases) expect(phases.map((p) => isOpen(key, p)), key).toEqual(open)
  })

  it('labels the hours', () => {
    expect(hoursLabel('bank')).toBe('營業：白天')
    expect(hoursLabel('izakaya')).toBe('營業：傍晚、晚上')
    expect(hoursLabel('salon')).toBe('營業：白天、傍晚')
    expect(hoursLabel('cards')).toBe('營業：白天、傍晚、晚上')
    expect(hoursLabel('station')).toBe('全天營業')
    expect(hoursLabel('nowhere')).toBe('全天營業')
    expect(phaseLabels).toEqual({ day: '白天', dusk: '傍晚', night: '晚上' })
  })

  it('gives every place one of the four opening patterns, in the stated numbers', () => {
    const pattern: Record<string, number> = {}
    for (const p of places) {
      const k = phases.filter((ph) => isOpen(p.key, ph)).join(',')
      pattern[k] = (pattern[k] ?? 0) + 1
    }
    expect(pattern).toEqual({ day: 3, 'day,dusk': 35, 'dusk,night': 7, 'day,dusk,night': 19 })
    expect(places.filter((p) => hoursLabel(p.key) === '全天營業')).toHaveLength(18)
  })
})

const overrideList =
  'sato: night izakaya; suzuki-baa: dusk super, night away; haruto: dusk konbini, night karaoke; mori: night izakaya; kobayashi: dusk cafe, night away; kato: night sento; inoue: night super; kimura: night koban; watanabe: night izakaya; takahashi: night karaoke; ito: dusk ramen, night izakaya (no scene); tanaka: day office; kazuko: day super; shota: day library; ishii: day cafe (no scene); misaki: night karaoke; fujita: night izakaya (no scene); ken: night ramen; yui: night away; yuki: dusk library, night ramen (no scene); hasegawa: night sento; sakura: night karaoke (no scene); tome: dusk sento, night away; maeda: dusk konbini, night away; aoki: dusk bakery, night away; sota: dusk library, night away; nishimura: dusk sento (no scene), night super; ota: dusk super (no scene), night sento; mika: day office (no scene), dusk cafe (no scene); daiki: dusk konbini (no scene), night away; goto: night izakaya (no scene); ueda: day bakery (no scene); chinatsu: night away; takumi: night away; kenji: day anime (no scene), dusk maid, night gacen; riku: day away, dusk gacen, night gacen (no scene); kota: day away, dusk cards, night away; sana: night ramen; mimi: night karaoke; sakai: night away; reina: night karaoke; aya: night izakaya; yuto: night cards; ' +
  'enkai: night away; shiori: night ennichi; emma: dusk chaya, night ennichi; chiyo: night ryotei; soma: night ennichi; genzo: night onsen; hina: night ennichi (no scene); sugimoto: night ryotei; nao: dusk ichiba, night away; fumi: night onsen; mio: night ennichi; hanae: night away; tsumugi: night ennichi (no scene); kikuno: day sadou, night ryotei; oyama: night ennichi; yuna: night away; otowa: day chaya; hayami: night onsen (no scene); david: dusk sakagura, night ryotei; takano: day ichiba; shino: day away; gonda: dusk ashiyu; madoka: night away; tatsuo: night onsen; akane: night ennichi; setsuko: day otera, night away; shigeru: night away; miyu: day kimono, night ryokan; teppei: day away; yuichan: day away, night away; hayato: night ennichi; masaru: night onsen; kotone: night ennichi; kuroda: night obanzai; tsubasa: day away, night away; rin: day away, night onsen; kanon: dusk funa, night inari; shirakawa: dusk furuhon, night away; noguchi: dusk soba, night away; matsuo: night obanzai; kasuke: night onsen; nagisa: night ennichi; ryo: night yado; tokuda: night ochaya; misuzu: night obanzai; kanoko: night ennichi (no scene); ichiyo: day away; mameka: day wagashi; tsuruha: day gekijo; tae: day ichiba; nakanishi: day kotoeki, dusk kotoeki (no scene); aoi: day teien, dusk chikurin; haruki: day away, night away; shiho: day away, night yado; tamiko: night away; lukas: day inari, night yado; jin: day away, dusk soba; chihiro: day kimono, dusk ashiyu'

describe('whereabouts', () => {
  it('sends a resident with an override where the override says', () => {
    expect(whereabouts(res('sato'), 'day')).toEqual({ at: 'station', doing: '在車站' })
    expect(whereabouts(res('sato'), 'night')).toEqual({
      at: 'izakaya', doing: '下班後在居酒屋喝一杯', scene: '下班後在居酒屋巧遇佐藤さん，聊今天車站發生的事',
    })
    expect(whereabouts(res('suzuki-baa'), 'night')).toEqual({ at: null, doing: '回家休息了' })
    expect(whereabouts(res('ito'), 'night')).toEqual({ at: 'izakaya', doing: '和同事續攤' })
    expect(whereabouts(res('kenji'), 'day')).toEqual({ at: 'anime', doing: '在動漫商店搶限定商品' })
  })

  it('keeps a resident without an override at home while it is open, else at home off duty', () => {
    for (const p of phases) expect(whereabouts(res('kawano'), p)).toEqual({ at: 'airport', doing: '在機場' })
    expect(whereabouts(res('nakamura'), 'day')).toEqual({ at: 'cityhall', doing: '在區公所' })
    expect(whereabouts(res('nakamura'), 'dusk')).toEqual({ at: null, doing: '區公所休息中，已經回家了' })
    expect(whereabouts(res('nakamura'), 'night')).toEqual({ at: null, doing: '區公所休息中，已經回家了' })
    const stray: Resident = { ...res('kawano'), id: 'stray', place: 'nowhere' }
    expect(whereabouts(stray, 'night')).toEqual({ at: 'nowhere', doing: '在' })
  })

  it('holds every override of the list, with a scene idea wherever one is due', () => {
    const expected = overrideList.split('; ').map((run) => {
      const [id, rest] = run.split(': ')
      return [id, rest.split(', ').map((e) => {
        const [phase, at] = e.replace(' (no scene)', '').split(' ')
        return [phase, at === 'away' ? null : at, at !== 'away' && !e.endsWith('(no scene)')]
      })]
    })
    const actual = Object.entries(whereaboutsTable).map(([id, byPhase]) => [
      id,
      phases.filter((p) => byPhase[p]).map((p) => [p, byPhase[p]![0], byPhase[p]![2] !== undefined]),
    ])
    expect(actual).toEqual(expected)
  })

  it('keeps the described overrides word for word', () => {
    const w = (id: string, p: Phase) => whereabouts(res(id), p)
    expect(w('suzuki-baa', 'dusk')).toEqual({ at: 'super', doing: '在超市買晚餐的菜', scene: '在超市遇到鈴木奶奶，她問你今天什麼比較便宜' })
    expect(w('haruto', 'dusk')).toEqual({ at: 'konbini', doing: '放學後在便利商店買零食', scene: '放學後在便利商店遇到ハルトくん，聊學校和社團' })
    expect(w('haruto', 'night')).toEqual({ at: 'karaoke', doing: '和同學在卡拉OK', scene: '在卡拉OK的櫃台遇到ハルトくん和同學' })
    expect(w('kobayashi', 'dusk')).toEqual({ at: 'cafe', doing: '下班後在咖啡店看書', scene: '在咖啡店遇到區公所的小林さん，他問你住得習不習慣' })
    expect(w('kobayashi', 'night')).toEqual({ at: null, doing: '回家了' })
    expect(w('tanaka', 'day')).toEqual({ at: 'office', doing: '在公司上班', scene: '午休時田中さん來找你聊昨天的棒球比賽' })
    expect(w('ito', 'dusk')).toEqual({ at: 'ramen', doing: '下班先來吃碗拉麵', scene: '下班後在拉麵店和同期伊藤くん並排吃麵' })
    expect(w('kenji', 'dusk')).toEqual({ at: 'maid', doing: '下班先去女僕咖啡廳', scene: '在女僕咖啡廳遇到健二さん，他熱心教你這裡的規矩' })
    expect(w('kenji', 'night')).toEqual({ at: 'gacen', doing: '在遊戲中心夾娃娃', scene: '晚上在遊戲中心遇到健二さん，他說今天的景品是他推的角色' })
    expect(w('yuto', 'night')).toEqual({ at: 'cards', doing: '主持晚上的對戰大會', scene: '晚上的卡牌對戰大會，店員悠斗くん問你要不要報名' })
  })

  it('has overrides only to open places of the resident\'s own city, and none with a scene at home', () => {
    let entries = 0
    let away = 0
    let withoutScene = 0
    for (const [id, byPhase] of Object.entries(whereaboutsTable)) {
      const r = residentById(id)
      expect(r, id).not.toBeNull()
      for (const [phase, [at, doing, scene]] of Object.entries(byPhase) as [Phase, readonly [string | null, string, string?]][]) {
        entries++
        expect(doing.length, id).toBeGreaterThan(0)
        if (at === null) {
          away++
          expect(scene, id).toBeUndefined()
          continue
        }
        expect(placeByKey(at)?.city, `${id} ${phase}`).toBe(placeByKey(r!.place)?.city)
        expect(isOpen(at, phase), `${id} ${phase} ${at}`).toBe(true)
        if (scene === undefined) withoutScene++
        else expect(scene.length).toBeGreaterThan(0)
      }
    }
    expect(Object.keys(whereaboutsTable)).toHaveLength(101)
    expect([entries, away, withoutScene]).toEqual([139, 36, 19])
  })
})

describe('residentsAt', () => {
  it('lists the place\'s own people first, then visitors, each in table order', () => {
    expect(residentsAt('izakaya', 'night').map((p) => p.r.id)).toEqual(
      ['tanaka', 'kazuko', 'shota', 'sato', 'mori', 'watanabe', 'ito', 'fujita', 'goto', 'aya'],
    )
    const [first] = residentsAt('izakaya', 'night')
    expect(first.w).toEqual(whereabouts(first.r, 'night'))
    expect(residentsAt('station', 'day').map((p) => p.r.id)).toEqual(['sato', 'suzuki-baa', 'haruto'])
  })

  it('finds nobody where everyone has gone elsewhere or home', () => {
    expect(residentsAt('cityhall', 'dusk')).toEqual([])
    expect(residentsAt('station', 'night')).toEqual([])
    const atNight = places.flatMap((p) => residentsAt(p.key, 'night').map((x) => x.r.id))
    expect(atNight).not.toContain('suzuki-baa')
  })
})

describe('pickResident', () => {
  it('with draws of 0 takes the first candidate of the city and its scene idea there', () => {
    // kawano is out but has no scene idea at the airport: her own first scene.
    const r1 = source(0)
    expect(pickResident('day', null, 'town', r1)).toEqual({ r: res('kawano'), scene: res('kawano').scenes[0] })
    expect(r1.drawn).toBe(2)
    // enkai is at home at night, so shiori comes first in koto, with her festival idea.
    const r2 = source(0)
    expect(pickResident('night', null, 'koto', r2)).toEqual({ r: res('shiori'), scene: whereabouts(res('shiori'), 'night').scene })
    expect(r2.drawn).toBe(2)
  })

  it('draws the third number only when the scene idea is passed over', () => {
    const r = source(0, 0.5, 0.99)
    expect(pickResident('night', null, 'koto', r)).toEqual({ r: res('shiori'), scene: res('shiori').scenes[1] })
    expect(r.drawn).toBe(3)
  })

  it('stays inside the lists when the source returns 1', () => {
    const picked = pickResident('night', null, 'koto', () => 1)
    expect(picked?.r.id).toBe('chihiro')
    expect(picked?.scene).toBe(res('chihiro').scenes[1])
    expect(pickResident('day', null, null, () => 1)?.r.id).toBe('chihiro')
  })

  it('passes over the resident to avoid and anyone not out in town', () => {
    expect(pickResident('day', 'kawano', 'town', source(0))?.r.id).toBe('iida')
    const count = residents.filter((r) => whereabouts(r, 'night').at !== null).length
    const seen = new Set<string>()
    for (let i = 0; i < count; i++) seen.add(pickResident('night', null, null, source((i + 0.5) / count, 0.9, 0))!.r.id)
    expect(seen.size).toBe(count)
    expect(seen.has('suzuki-baa')).toBe(false)
  })

  it('finds no one in a city that has nobody', () => {
    expect(pickResident('day', null, 'atlantis', source(0))).toBeNull()
  })
})

describe('prompt lines, crowds and greetings', () => {
  it('says where the resident is right now', () => {
    expect(nowLine(res('sato'), 'night')).toBe('It is at night. Right now 佐藤さん is: 下班後在居酒屋喝一杯.')
    expect(nowLine(res('kawano'), 'dusk')).toBe('It is in the early evening. Right now 河野さん is: 在機場.')
    expect(nowLine(res('kawano'), 'day')).toBe('It is during the day. Right now 河野さん is: 在機場.')
  })

  it('counts extras only where the place is open', () => {
    const cases: [string, Phase, number][] = [
      ['cityhall', 'day', 5], ['cityhall', 'dusk', 0], ['koban', 'day', 0], ['koban', 'night', 0],
      ['expo', 'day', 9], ['izakaya', 'day', 0], ['izakaya', 'night', 7], ['airport', 'night', 4],
      ['yado', 'night', 3], ['nowhere', 'day', 0],
    ]
    for (const [key, phase, n] of cases) expect(crowdCount(key, phase), `${key} ${phase}`).toBe(n)
  })

  it('greets by phase and closeness', () => {
    const cases: [Phase, number, string, string][] = [
      ['night', 3, 'お、こんばんは！こんな時間にどうしたの？', '喔，晚安！這麼晚怎麼了？'],
      ['night', 2, 'お、こんばんは！こんな時間にどうしたの？', '喔，晚安！這麼晚怎麼了？'],
      ['night', 1, 'こんばんは。', '晚安。'],
      ['night', 0, 'こんばんは。', '晚安。'],
      ['dusk', 2, 'あ、お疲れさまです！', '啊，辛苦了！'],
      ['dusk', 1, 'こんにちは。', '你好。'],
      ['day', 3, 'あ、来てくれたんですね！', '啊，你來啦！'],
      ['day', 1, 'あ、どうも。また会いましたね。', '啊，你好。又見面了呢。'],
      ['day', 0, 'こんにちは。', '你好。'],
    ]
    for (const [phase, level, ja, zh] of cases) expect(greeting(phase, level), `${phase} ${level}`).toEqual([ja, zh])
  })
})
