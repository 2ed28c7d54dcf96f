import { describe, expect, it } from 'vitest'
import { lifeNotes } from './lifeNotes'
import { placeByKey } from './places'
import {
  dialectLabels, dialectPhrases, lifeText, registerLabels, relationList, relationsOf, relationsTable,
  relationshipLabels, relationshipLevel, relationshipLines,
} from './relations'
import { residentById, residents } from './residents'

const rowsInOrder =
  'murakami–chinatsu; murakami–tome; kazuko–shota; kazuko–mori; kazuko–tanaka; watanabe–tanaka; watanabe–takahashi; takahashi–ito; takahashi–mika; ito–mika (secret); misaki–ken (secret); misaki–fujita; ken–yui; yui–takumi (secret); takumi–hoshi (secret); takumi–kaori; hasegawa–tamura; hasegawa–sakura; sakura–yuki; yuki–reina; kenji–mimi; kenji–rina; mimi–kaede; riku–daiki; riku–nagai; daiki–hayashi; sota–kota; sota–aoki; kota–sakai; kota–yuto; nishimura–ota; ota–fukuda; sakamoto–yamaguchi; sato–suzuki-baa; suzuki-baa–haruto; kato–yoshida; kato–inoue; inoue–lin; kobayashi–nakamura; matsumoto–kimura; okada–ishii; shimizu–yamada; goto–hayashi; ueda–tamura; ueda–tome; kawano–hoshi; iida–nakai; iida–tamura; maeda–ogawa; ren–mika; hirose–sana; kudo–asami (secret); aya–rina; ogata–reina; mai–nana; yamamoto–mori; ' +
  'enkai–shiori; enkai–setsuko; shiori–hayato (secret); emma–genzo; emma–david; chiyo–soma; chiyo–shino; chiyo–kikuno; genzo–hina; genzo–takano; sugimoto–takano; sugimoto–nao; nao–takano (secret); fumi–mio; fumi–kikuno; hanae–tsumugi; hanae–gonda (secret); tsumugi–soma (secret); oyama–yuna; oyama–teppei; kirishima–otowa; hayami–david; hayami–hayato; shino–takano; masako–koharu; masako–gonda; masako–shino; iwata–madoka; iwata–shigeru; tatsuo–akane; tatsuo–setsuko; akane–yuichan; oharu–yuichan; masaru–hayato; masaru–shigeru; miyu–koharu; miyu–emma; kanzaki–kotone; kanzaki–enkai; kuroda–tsubasa; kuroda–rin; tsubasa–rin; kuroda–matsuo; takemura–matsuo; takemura–kanon; kanon–shiho; shirakawa–noguchi; shirakawa–koga; shirakawa–tokuda; matsuo–sayuri; sayuri–seiji (secret); kasuke–nagisa; kasuke–masaru; nagisa–hayato; orie–ryo; orie–fumi; ryo–yuzu; ryo–jin; tokuda–misuzu; tokuda–ichiyo; seiji–kanoko; seiji–chiyo; ichiyo–mameka; ichiyo–tsuruha; tsuruha–mameka; mameka–kikuno; tae–nakanishi; tae–aoi; tae–akane; aoi–jin (secret); ishizuka–nozomi; nozomi–shiho; midori–haruki; midori–shiori; koga–shiho; hori–tamiko; hori–nakanishi; hori–hayami; tamiko–setsuko; lukas–yuzu; lukas–emma; chihiro–yuzu; chihiro–lukas; haruki–yuichan'

const withoutSecret =
  'nakai, mori, yoshida, ishii, shimizu, hasegawa, sakura, murakami, tome, ogawa, yamaguchi, sakamoto, aoki, sota, nishimura, ota, ren, ishida, daiki, hayashi, goto, tamura, ueda, kaori, asami, rina, nagai, riku, hirose, sana, yuto, kota, mai, nana, sakai, ogata, aya, reina, rin'.split(', ')

describe('relations table', () => {
  it('holds the pairs in order with their secret flags', () => {
    const expected = rowsInOrder.split('; ').map((row) => {
      const secret = row.endsWith(' (secret)')
      const [a, b] = row.replace(' (secret)', '').split('–')
      return [a, b, secret]
    })
    expect(relationsTable.map(([a, b, , , s]) => [a, b, s === true])).toEqual(expected)
    expect(relationsTable.filter((r) => r[4]).length).toBe(11)
    expect(relationList).toHaveLength(140)
  })

  it('pairs people of one city, once per pair, at most four rows each, leaving only ishida out', () => {
    const pairs = new Set<string>()
    const rows = new Map<string, number>()
    for (const [a, b, ab, ba] of relationsTable) {
      const key = [a, b].sort().join('|')
      expect(pairs.has(key), key).toBe(false)
      pairs.add(key)
      expect(a).not.toBe(b)
      const [ra, rb] = [residentById(a), residentById(b)]
      expect(ra && rb, key).toBeTruthy()
      expect(placeByKey(ra!.place)!.city, key).toBe(placeByKey(rb!.place)!.city)
      expect(ab.length > 0 && ba.length > 0, key).toBe(true)
      for (const id of [a, b]) rows.set(id, (rows.get(id) ?? 0) + 1)
    }
    expect(rows.size).toBe(147)
    expect(rows.has('ishida')).toBe(false)
    expect(Math.max(...rows.values())).toBeLessThanOrEqual(4)
  })

  it('keeps the described rows word for word', () => {
    const row = (a: string, b: string) => relationsTable.find((r) => r[0] === a && r[1] === b)
    expect(row('murakami', 'chinatsu')).toEqual(['murakami', 'chinatsu', '孫女，希望她將來繼承神社', '爺爺，期望很高讓她有點壓力'])
    expect(row('kazuko', 'tanaka')).toEqual(['kazuko', 'tanaka', '常客，每次都在吧台聊棒球', '常去的居酒屋老闆娘'])
    expect(row('hasegawa', 'tamura')).toEqual(['hasegawa', 'tamura', '從小一起長大，每晚一起泡湯', '從小一起長大，每晚一起泡湯'])
    expect(row('ito', 'mika')).toEqual(['ito', 'mika', '有好感的同事', '有點曖昧的同事', true])
    expect(row('takumi', 'hoshi')).toEqual(['takumi', 'hoshi', '正在偷偷交往的人', '正在偷偷交往的人', true])
    expect(row('sayuri', 'seiji')).toEqual(['sayuri', 'seiji', '送和菓子來的職人，其實很在意他', '庭園茶席的小百合さん，總是第一個試吃新口味', true])
  })

  it('makes every secret row something one of the two keeps to themselves, naming the other', () => {
    for (const { a, b } of relationList.filter((r) => r.secret)) {
      const named = [lifeNotes[a.id].secret ?? '', lifeNotes[b.id].secret ?? '']
      expect(named[0].includes(b.name) || named[1].includes(a.name), `${a.id}–${b.id}`).toBe(true)
    }
  })
})

describe('relationsOf', () => {
  it('reads each row from the asking resident\'s side, in table order', () => {
    expect(relationsOf('takumi').map(([o, how]) => [o.id, how])).toEqual([
      ['yui', '常來買麵包的美髮店助理'],
      ['hoshi', '正在偷偷交往的人'],
      ['kaori', '姊姊，也是麵包店老闆娘'],
    ])
    expect(relationsOf('hoshi').map(([o, how]) => [o.id, how])).toEqual([
      ['takumi', '正在偷偷交往的人'],
      ['kawano', '同期進機場的好朋友'],
    ])
    expect(relationsOf('ishida')).toEqual([])
    expect(relationsOf('nobody')).toEqual([])
  })
})

describe('life notes and life text', () => {
  it('has notes for every resident in table order, and a secret for all but the listed 39', () => {
    expect(Object.keys(lifeNotes)).toEqual(residents.map((r) => r.id))
    const noSecret = residents.filter((r) => !lifeNotes[r.id].secret).map((r) => r.id)
    expect(noSecret).toEqual(withoutSecret)
    expect(lifeNotes['kawano']).toEqual({ likes: '休假時去機場展望台拍飛機', worry: '想申請轉調國際線，還在等結果', secret: '其實很怕搭飛機' })
    expect(lifeNotes['suzuki-baa']).toEqual({ likes: '種花、聽演歌', worry: '孫子ハルト功課不好又不聽話', secret: '年輕時在東京當過舞者' })
    expect(lifeNotes['ishida']).toEqual({ likes: '看推理小說', worry: '圖書館的預算被砍' })
  })

  it('writes no note twice', () => {
    const seen = new Set<string>()
    for (const n of Object.values(lifeNotes)) {
      for (const t of [n.likes, n.worry, n.secret ?? ''].filter(Boolean)) {
        expect(seen.has(t), t).toBe(false)
        seen.add(t)
      }
    }
  })

  it('tells a resident\'s life with the secret and the people they know', () => {
    expect(lifeText('hoshi')).toBe(
      'Their life (notes in Chinese): likes 學各國語言的「謝謝」; on their mind lately: 想存錢去台灣玩. ' +
        'Something they keep to themselves (share only with a close friend): 正在跟麵包店的拓海くん偷偷交往. ' +
        'People they know in town: 拓海くん (麵包店的麵包師傅): 正在偷偷交往的人; 河野さん (機場的航空公司報到櫃台): 同期進機場的好朋友.',
    )
  })

  it('leaves out what a resident lacks', () => {
    // nakai keeps no secret but knows iida.
    expect(lifeText('nakai')).toBe(
      'Their life (notes in Chinese): likes 下班後去機場的美食街吃甜點; on their mind lately: 怕自己記不住所有違禁品的規定. ' +
        'People they know in town: 飯田さん (機場的安檢組長): 安檢的前輩，很嚴格但說明清楚.',
    )
    expect(lifeText('ishida')).toBe('Their life (notes in Chinese): likes 看推理小說; on their mind lately: 圖書館的預算被砍.')
    expect(lifeText('nobody')).toBe('')
    expect(lifeText('constructor')).toBe('')
  })
})

describe('social labels', () => {
  it('grows the relationship level with meetings', () => {
    const cases: [number, number][] = [[-3, 0], [0, 0], [1, 1], [2, 1], [3, 2], [5, 2], [6, 3], [40, 3]]
    for (const [meetings, level] of cases) expect(relationshipLevel(meetings), String(meetings)).toBe(level)
  })

  it('treats a missing or broken meeting count as a first meeting', () => {
    for (const bad of [undefined, null, Number.NaN, '7', {}]) expect(relationshipLevel(bad), String(bad)).toBe(0)
    expect(relationshipLabels[relationshipLevel(undefined)]).toBe('初次見面')
  })

  it('labels levels, dialects and registers', () => {
    expect(relationshipLabels).toEqual(['初次見面', '臉熟', '熟人', '朋友'])
    expect(relationshipLines[0]).toBe('You have never met the learner before.')
    expect(relationshipLines).toHaveLength(4)
    expect(dialectLabels).toEqual({ standard: '', kansai: '關西腔', kyoto: '京都腔' })
    expect(dialectPhrases.standard).toBe('')
    expect(dialectPhrases.kansai).toBe(', with a natural Kansai (Osaka) dialect')
    expect(dialectPhrases.kyoto.startsWith(', with a natural Kyoto dialect (京ことば:')).toBe(true)
    expect(registerLabels).toEqual({ casual: '口語', polite: 'です・ます', formal: '敬語' })
  })
})
