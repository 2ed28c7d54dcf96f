// The town's two cities and their places. Fixed world data: built once, never stored.

export type CityKey = 'town' | 'koto'

export interface City {
  readonly key: CityKey
  readonly name: string
  readonly zh: string
  readonly blurb: string
  readonly en: string
}

export interface Place {
  readonly key: string
  readonly city: CityKey
  readonly sign: string
  readonly zh: string
  readonly at: readonly [number, number]
  readonly turn: number
}

export const cities: readonly City[] = Object.freeze([
  Object.freeze<City>({
    key: 'town',
    name: 'まち',
    zh: '小鎮',
    blurb: '現代市街、電氣街與機場',
    en: 'the ordinary Japanese town where the learner now lives',
  }),
  Object.freeze<City>({
    key: 'koto',
    name: '古都',
    zh: '古都',
    blurb: '寺院、町家、溫泉街與花街，許多居民講京都腔',
    en: 'the old capital the learner often visits, a Kyoto-like city of temples, wooden townhouses, a hot-spring street and a geisha quarter',
  }),
])

function placeMaker(city: CityKey) {
  return (key: string, sign: string, zh: string, at: [number, number]): Place =>
    Object.freeze({ key, city, sign, zh, at: Object.freeze(at) as readonly [number, number], turn: 0 })
}

const t = placeMaker('town')
const k = placeMaker('koto')

export const places: readonly Place[] = Object.freeze([
  t('station', '駅', '車站', [0, -12.2]),
  t('airport', '空港', '機場', [0, -25]),
  t('hotel', 'ホテル', '飯店', [-16.5, -5.4]),
  t('cityhall', '区役所', '區公所', [-11.4, -5]),
  t('clinic', 'クリニック', '診所', [-4.2, -4.6]),
  t('drugstore', 'ドラッグストア', '藥妝店', [4.2, -4.6]),
  t('bank', '銀行', '銀行', [11.4, -5.3]),
  t('office', 'オフィス', '公司', [16.5, -5.4]),
  t('izakaya', '居酒屋', '居酒屋', [-16.4, 3.6]),
  t('ramen', 'ラーメン', '拉麵店', [-11.8, 3.8]),
  t('konbini', 'コンビニ', '便利商店', [-3.7, 3.7]),
  t('clothes', '洋服', '服飾店', [3.7, 3.7]),
  t('salon', '美容院', '美髮店', [11.8, 3.8]),
  t('cafe', 'カフェ', '咖啡店', [16.4, 3.6]),
  t('shrine', '神社', '神社', [-16, 12.4]),
  t('post', '郵便局', '郵局', [-11.4, 12.6]),
  t('koban', '交番', '派出所', [-4.4, 12.4]),
  t('park', '公園', '公園', [2.4, 12.4]),
  t('realestate', '不動産', '房屋仲介', [11.6, 12.6]),
  t('karaoke', 'カラオケ', '卡拉OK', [16.6, 12.2]),
  t('library', '図書館', '圖書館', [-23.2, -5.2]),
  t('super', 'スーパー', '超市', [23.2, -5.2]),
  t('sento', '銭湯', '錢湯', [-23.2, 3.7]),
  t('bakery', 'パン屋', '麵包店', [23.2, 3.7]),
  t('denki', '家電量販店', '家電量販店', [-18.6, 19.6]),
  t('anime', 'アニメショップ', '動漫商店', [-12.2, 19.8]),
  t('maid', 'メイドカフェ', '女僕咖啡廳', [-3.6, 19.8]),
  t('gacen', 'ゲームセンター', '遊戲中心', [2.6, 19.7]),
  t('hobby', 'ホビーショップ', '模型公仔店', [12.2, 19.8]),
  t('cards', 'カードショップ', '卡牌店', [18.2, 19.9]),
  t('yuenchi', '遊園地', '遊樂園', [17, 31.5]),
  t('expo', 'アニメフェス', '動漫展', [0, 30.6]),
  k('inari', '稲荷神社', '稻荷神社', [-15.8, -25.8]),
  k('dojo', '剣道場', '劍道場', [-8.2, -24.6]),
  k('chikurin', '竹林の小径', '竹林小徑', [0.8, -25.4]),
  k('hakubutsu', '博物館', '博物館', [9.8, -25.6]),
  k('teien', '庭園', '枯山水庭園', [17.1, -25.4]),
  k('otera', 'お寺', '寺院', [-11.5, -15]),
  k('sadou', '茶室', '茶道教室', [0.5, -13.2]),
  k('kobo', '陶芸工房', '陶藝工房', [7.2, -13]),
  k('sakagura', '酒蔵', '酒藏', [14.6, -13.2]),
  k('kimono', '着物レンタル', '和服出租', [-16.4, -4.7]),
  k('chaya', '甘味処', '茶屋', [-10.8, -4.6]),
  k('miyage', 'お土産', '土產店', [-4.7, -4.6]),
  k('gekijo', '劇場', '歌舞伎劇場', [2.6, -5.2]),
  k('annai', '観光案内所', '觀光案內所', [9.6, -4.5]),
  k('ryotei', '京料理', '京料理店', [15.6, -4.8]),
  k('funa', '屋形船', '遊船碼頭', [3.4, 5.5]),
  k('ryokan', '旅館', '溫泉旅館', [-14, 9.6]),
  k('onsen', '温泉', '日歸溫泉', [-4.2, 9.9]),
  k('ichiba', '市場', '市場', [6.6, 9.6]),
  k('ashiyu', '足湯', '足湯', [-13.5, 18.4]),
  k('ennichi', '縁日', '祭典攤位', [-1.5, 18.6]),
  k('jinrikisha', '人力車', '人力車', [10.5, 18.2]),
  k('ori', '西陣織', '織物工房', [-17, 26.3]),
  k('kotto', '骨董', '骨董店', [-12.2, 26.3]),
  k('wagashi', '和菓子', '和菓子店', [-4.4, 26.3]),
  k('ochaya', 'お茶屋', '花街茶屋', [1, 26.1]),
  k('obanzai', 'おばんざい', '家常菜小館', [9.6, 26.3]),
  k('soba', 'そば処', '蕎麥麵店', [15, 26.3]),
  k('shodo', '書道教室', '書法教室', [-15.6, 38.9]),
  k('furuhon', '古本屋', '舊書店', [-9.4, 38.9]),
  k('kotoeki', '古都駅', '古都車站', [0, 38.4]),
  k('yado', 'ゲストハウス', '町家民宿', [10.4, 38.9]),
])

// The first district of a city names no keys: it takes every place no later district claims.
const districts: Readonly<Record<CityKey, readonly (readonly [string, readonly string[]])[]>> = {
  town: [
    ['商店街', []],
    ['電氣街一帶', ['denki', 'anime', 'maid', 'gacen', 'hobby', 'cards', 'expo', 'yuenchi']],
  ],
  koto: [
    ['寺町與町家', []],
    ['山手', ['inari', 'dojo', 'chikurin', 'hakubutsu', 'teien']],
    ['溫泉街', ['funa', 'ryokan', 'onsen', 'ichiba', 'ashiyu', 'ennichi', 'jinrikisha']],
    ['花街', ['ori', 'kotto', 'wagashi', 'ochaya', 'obanzai', 'soba']],
    ['車站前', ['shodo', 'furuhon', 'kotoeki', 'yado']],
  ],
}

const byKey = new Map(places.map((p) => [p.key, p]))

export function placesOf(city: string): Place[] {
  return places.filter((p) => p.city === city)
}

export function placeByKey(key: string): Place | null {
  return byKey.get(key) ?? null
}

export function cityOf(key: string): CityKey {
  return byKey.get(key)?.city ?? 'town'
}

export function isCityKey(key: unknown): key is CityKey {
  return key === 'town' || key === 'koto'
}

export function placeGroups(city: string): [string, Place[]][] {
  // The city may come from local storage; an unknown one has no districts.
  if (!isCityKey(city)) return []
  const list = districts[city]
  const own = placesOf(city)
  const named = new Set(list.flatMap(([, keys]) => keys))
  return list.map(([name, keys], i): [string, Place[]] => [
    name,
    i === 0 ? own.filter((p) => !named.has(p.key)) : own.filter((p) => keys.includes(p.key)),
  ])
}
