import { describe, expect, it } from 'vitest'
import { placeByKey, places } from './places'
import {
  cityResidents, dialectKey, homeResidents, residentById, residents, residentVoice, type Resident,
} from './residents'

// Home places in table order, as the town's census lists them.
const census =
  'airport: kawano, iida, nakai, hoshi; station: sato, suzuki-baa, haruto; hotel: yamamoto, mori; cityhall: nakamura, kobayashi; clinic: yoshida, kato; drugstore: lin, inoue; bank: matsumoto, kimura; office: watanabe, takahashi, ito; izakaya: tanaka, kazuko, shota; ramen: okada, ishii; konbini: yamada, shimizu; clothes: misaki, fujita; salon: ken, yui; cafe: yuki, hasegawa, sakura; shrine: murakami, chinatsu, tome; post: ogawa, maeda; koban: yamaguchi, sakamoto; park: aoki, sota, nishimura; realestate: fukuda, ota; karaoke: ren, mika; library: ishida, daiki; super: hayashi, goto; sento: tamura, ueda; bakery: kaori, takumi; denki: kudo, asami; anime: rina, kenji; maid: mimi, kaede; gacen: nagai, riku; hobby: hirose, sana; cards: yuto, kota; yuenchi: mai, nana, sakai; expo: ogata, aya, reina; ' +
  'otera: enkai, shiori, emma; sadou: chiyo, soma; kobo: genzo, hina; sakagura: sugimoto, nao; kimono: fumi, mio; chaya: hanae, tsumugi, kikuno; miyage: oyama, yuna; gekijo: kirishima, otowa; annai: hayami, david; ryotei: takano, shino; ryokan: masako, koharu, gonda; onsen: iwata, madoka; ichiba: tatsuo, akane, setsuko; ashiyu: shigeru, miyu; ennichi: teppei, oharu, yuichan; jinrikisha: hayato, masaru; inari: kotone, kanzaki; dojo: kuroda, tsubasa, rin; chikurin: takemura, kanon; hakubutsu: shirakawa, noguchi; teien: matsuo, sayuri; funa: kasuke, nagisa; ori: orie, ryo; kotto: tokuda, misuzu; wagashi: seiji, kanoko; ochaya: ichiyo, mameka, tsuruha; obanzai: tae, nakanishi, aoi; soba: ishizuka, nozomi; shodo: midori, haruki; furuhon: koga, shiho; kotoeki: hori, tamiko, lukas; yado: yuzu, jin, chihiro'

const homes = census.split('; ').flatMap((run) => {
  const [place, ids] = run.split(': ')
  return ids.split(', ').map((id) => [id, place])
})

function tally<T extends string | number>(pick: (r: Resident) => T | undefined): Record<string, number> {
  const out: Record<string, number> = {}
  for (const r of residents) {
    const k = String(pick(r))
    out[k] = (out[k] ?? 0) + 1
  }
  return out
}

const voices = ['Achernar', 'Achird', 'Algenib', 'Algieba', 'Alnilam', 'Aoede', 'Autonoe', 'Callirrhoe', 'Charon',
  'Despina', 'Enceladus', 'Erinome', 'Fenrir', 'Gacrux', 'Iapetus', 'Kore', 'Laomedeia', 'Leda', 'Orus',
  'Pulcherrima', 'Puck', 'Rasalgethi', 'Sadachbia', 'Sadaltager', 'Schedar', 'Sulafat', 'Umbriel', 'Vindemiatrix',
  'Zephyr', 'Zubenelgenubi']
const femaleVoices = new Set(['Achernar', 'Aoede', 'Autonoe', 'Callirrhoe', 'Despina', 'Erinome', 'Gacrux', 'Kore',
  'Laomedeia', 'Leda', 'Pulcherrima', 'Sulafat', 'Vindemiatrix', 'Zephyr'])

describe('resident table', () => {
  it('lists the 148 residents with their homes in census order', () => {
    expect(residents.map((r) => [r.id, r.place])).toEqual(homes)
  })

  it('keeps ids and names unique and every home a real place with two to four residents', () => {
    expect(new Set(residents.map((r) => r.id)).size).toBe(148)
    expect(new Set(residents.map((r) => r.name)).size).toBe(148)
    for (const r of residents) expect(r.id).toMatch(/^[a-z]+(-[a-z]+)*$/)
    for (const p of places) expect(homeResidents(p.key).length, p.key).toSatisfy((n: number) => n >= 2 && n <= 4)
  })

  it('holds the stated composition', () => {
    expect(tally((r) => r.gender)).toEqual({ f: 76, m: 72 })
    expect(tally((r) => r.register)).toEqual({ polite: 97, casual: 31, formal: 20 })
    expect(tally((r) => r.level)).toEqual({ N4: 74, N3: 37, N5: 32, N2: 5 })
    expect(tally((r) => r.voice[0])).toEqual({ adult: 69, young: 48, senior: 27, child: 4 })
    expect(tally((r) => r.scenes.length)).toEqual({ 2: 142, 1: 6 })
    expect(tally((r) => r.close)).toEqual({ casual: 66, polite: 5, undefined: 77 })
    expect(residents.filter((r) => r.kansai).map((r) => r.id)).toEqual(['tanaka', 'teppei'])
    const kyoto = residents.filter((r) => r.kyoto)
    expect(kyoto).toHaveLength(35)
    expect(kyoto.every((r) => placeByKey(r.place)?.city === 'koto')).toBe(true)
    const ages = residents.map((r) => r.age)
    expect([Math.min(...ages), Math.max(...ages)]).toEqual([8, 83])
  })

  it('gives every resident a voice, age band and closer register that fit', () => {
    const band = (age: number) => (age < 13 ? 'child' : age < 30 ? 'young' : age < 60 ? 'adult' : 'senior')
    for (const r of residents) {
      expect(Number.isInteger(r.age), r.id).toBe(true)
      expect(r.voice[0], r.id).toBe(band(r.age))
      expect(voices, r.id).toContain(r.voice[3])
      expect(femaleVoices.has(r.voice[3]), r.id).toBe(r.gender === 'f')
      expect(r.kansai && r.kyoto, r.id).toBeFalsy()
      // Knowing the learner well only ever relaxes the register.
      if (r.close === 'casual') expect(r.register, r.id).not.toBe('casual')
      if (r.close === 'polite') expect(r.register, r.id).toBe('formal')
    }
  })

  it('writes no text twice: traits, talk and scene ideas are each their own', () => {
    const texts = residents.flatMap((r) => [r.traits, r.speech, ...r.scenes])
    const seen = new Set<string>()
    for (const t of texts) {
      expect(seen.has(t), t).toBe(false)
      seen.add(t)
    }
    for (const r of residents) expect(r.speech, r.id).toMatch(/\(.*[\u3040-\u30ff\u4e00-\u9fff].*\)/)
  })

  it('keeps the fully described residents as written', () => {
    expect(residentById('kawano')).toMatchObject({
      place: 'airport', name: '河野さん', gender: 'f', age: 30, job: '航空公司報到櫃台', traits: '有禮又俐落，說明很清楚',
      register: 'formal', level: 'N4', voice: ['adult', 'normal', 'formal', 'Leda'],
      scenes: ['辦登機手續，托運的行李超重了', '想換靠走道的座位，順便問登機門和登機時間'],
    })
    expect(residentById('kawano')).not.toHaveProperty('close')
    expect(residentById('suzuki-baa')).toMatchObject({ name: '鈴木おばあちゃん', age: 78, close: 'casual', voice: ['senior', 'slow', 'warm', 'Gacrux'] })
    expect(residentById('tanaka')).toMatchObject({ name: '田中さん', job: '大阪調來的上班族', register: 'casual', level: 'N3', kansai: true })
    expect(residentById('koga')).toMatchObject({ name: '古賀さん', place: 'furuhon', level: 'N2', kyoto: true, close: 'casual' })
    expect(residentById('sota')).toMatchObject({ name: 'ソウタくん', age: 9, job: '小學生', voice: ['child', 'fast', 'bright', 'Puck'] })
    expect(residentById('koga')?.speech).toBe(
      'An old second-hand bookseller. Soft bookish Kyoto dialect (それやったら奥の棚や, ええ本やで, 絶版どすな, 初版, 文庫), remembers every book he has sold.',
    )
  })
})

describe('resident lookups', () => {
  it('turns a voice into its speaker id', () => {
    const cases: [string, string][] = [
      ['tanaka', 'p-m-adult-kansai-fast-lively-Puck'],
      ['koga', 'p-m-senior-kyoto-slow-calm-Sadaltager'],
      ['kawano', 'p-f-adult-std-normal-formal-Leda'],
      ['suzuki-baa', 'p-f-senior-std-slow-warm-Gacrux'],
      ['sota', 'p-m-child-std-fast-bright-Puck'],
    ]
    for (const [id, key] of cases) {
      const r = residentById(id)!
      expect(residentVoice(r)).toBe(key)
      expect(residentVoice(r).split('-')).toHaveLength(7)
    }
    expect(dialectKey(residentById('teppei')!)).toBe('kansai')
    expect(dialectKey(residentById('koga')!)).toBe('kyoto')
    expect(dialectKey(residentById('kawano')!)).toBe('standard')
  })

  it('splits the residents between the cities and answers unknown keys with nothing', () => {
    expect(cityResidents('town')).toHaveLength(74)
    expect(cityResidents('koto')).toHaveLength(74)
    expect(cityResidents('town')[0].id).toBe('kawano')
    expect(cityResidents('koto')[0].id).toBe('enkai')
    expect(homeResidents('izakaya').map((r) => r.id)).toEqual(['tanaka', 'kazuko', 'shota'])
    expect(homeResidents('nowhere')).toEqual([])
    expect(residentById('nobody')).toBeNull()
    expect(residentById('constructor')).toBeNull()
  })
})
