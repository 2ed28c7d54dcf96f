// What the talk's scene panel shows: the place a scenario is set in, the time
// of day its place text names, and the words of the stage's states.
import { placeByKey } from '../data/places'
import { residentById } from '../data/residents'
import { phaseOf, type Phase } from './sky'
import type { Scenario } from './tutor'

export type StageStatus = 'thinking' | 'speaking' | 'listening' | 'waiting' | 'ended'

export const stageLabels: Readonly<Record<StageStatus, string>> = Object.freeze({
  thinking: '想一下⋯',
  speaking: '說話中',
  listening: '在聽你說',
  waiting: '等你回覆',
  ended: '對話結束',
})

export const phaseLabels: Readonly<Record<Phase, string>> = Object.freeze({ day: '白天', dusk: '黃昏', night: '夜晚' })

// First match wins, so the specific places come before the general ones
// (soba before ramen, which also lists そば).
const keywordRows: [string, string[]][] = [
  ['yado', ['ゲストハウス', 'ドミトリー', '相部屋', 'ホステル', '青年旅館', '背包客']],
  ['ochaya', ['お茶屋', '舞妓', '芸妓', '芸者', 'お座敷', '藝妓', '舞伎']],
  ['wagashi', ['和菓子', '上生菓子', '練り切り', '和果子']],
  ['obanzai', ['おばんざい', '小料理', '家常菜']],
  ['soba', ['そば処', 'そば屋', '蕎麦', 'ざるそば', 'そば湯', '蕎麥']],
  ['kotoeki', ['古都駅', '路面電車', '市電', '古都車站']],
  ['inari', ['稲荷', '千本鳥居', '稻荷']],
  ['dojo', ['剣道', '道場', '竹刀', '劍道']],
  ['chikurin', ['竹林']],
  ['hakubutsu', ['博物館', '美術館', '特別展', '学芸員']],
  ['teien', ['庭園', '枯山水', '石庭']],
  ['funa', ['屋形船', '遊覧船', '川下り', '船頭', '遊船']],
  ['ori', ['西陣織', '機織り', '手織', '織物', '織布']],
  ['kotto', ['骨董', '古道具', 'アンティーク', '古董']],
  ['shodo', ['書道', '習字', '毛筆', '書法']],
  ['furuhon', ['古本', '古書', '二手書', '舊書']],
  ['ashiyu', ['足湯', '泡腳']],
  ['ryokan', ['旅館', '女将', '仲居', '民宿']],
  ['onsen', ['温泉', '露天風呂', '日帰り', '溫泉']],
  ['otera', ['お寺', '寺院', '座禅', '坐禅', '写経', '御朱印', '住職', 'お坊さん', '寺廟', '打坐', '抄經']],
  ['kimono', ['着物', '着付け', '浴衣', '和服']],
  ['sadou', ['茶道', 'お点前', '茶室', '茶会', '茶の湯']],
  ['chaya', ['甘味', '抹茶', '団子', 'ぜんざい', 'わらび餅', '茶屋']],
  ['miyage', ['お土産', '土産', '八つ橋', '伴手禮', '土產']],
  ['ryotei', ['懐石', '料亭', '京料理', '会席', '懷石']],
  ['sakagura', ['酒蔵', '日本酒', '利き酒', '酒藏', '清酒']],
  ['kobo', ['陶芸', 'ろくろ', '絵付け', '清水焼', '陶藝']],
  ['gekijo', ['歌舞伎', '劇場', '能楽', '落語']],
  ['ichiba', ['市場', '漬物', '食べ歩き']],
  ['jinrikisha', ['人力車', '車夫']],
  ['annai', ['観光案内', '案内所', '觀光案內', '遊客中心']],
  ['ennichi', ['縁日', '屋台', '金魚すくい', '夜店', '夏祭り', '祭典', '攤位']],
  ['expo', ['コミケ', '即売会', 'アニメフェス', 'イベント会場', 'コスプレ', '動漫展', '同人展', '漫博', '展場', '漫展']],
  ['maid', ['メイド', '女僕', '萌え']],
  ['gacen', ['ゲームセンター', 'ゲーセン', 'クレーンゲーム', 'UFOキャッチャー', '夾娃娃', '遊戲中心', '電玩']],
  ['anime', ['アニメ', '漫画', 'マンガ', '同人', '動漫', '動畫', '周邊', 'グッズ']],
  ['hobby', ['プラモ', 'フィギュア', '模型', '公仔', 'ホビー']],
  ['cards', ['トレカ', 'カードショップ', 'カードゲーム', '卡牌', '集換式']],
  ['denki', ['家電', '量販店', 'パソコン', 'カメラ', '秋葉原', 'アキバ', '電器', '筆電', '電腦']],
  ['airport', ['空港', '機場', '搭乗', '入国審査', '税関', '出国', 'フライト', '飛行機', '登機', '海關', '入境', '出境', '航班', '行李']],
  ['karaoke', ['カラオケ', '卡拉OK', 'KTV']],
  ['izakaya', ['居酒屋', '飲み会', '焼き鳥', '焼鳥', '酒場', 'バー', '酒吧', '喝酒']],
  ['ramen', ['ラーメン', '拉麵', '食券', '定食', '食堂', 'レストラン', '餐廳', '寿司', '壽司', 'うどん', 'そば', '牛丼', '吃飯']],
  ['cafe', ['カフェ', '喫茶', 'コーヒー', '咖啡', 'スタバ']],
  ['konbini', ['コンビニ', '便利商店', '超商']],
  ['drugstore', ['ドラッグストア', '薬局', '藥妝', '藥局']],
  ['clinic', ['病院', 'クリニック', '診察', '医者', '歯医者', '診所', '醫院', '看醫生']],
  ['station', ['駅', '改札', 'ホーム', '電車', '新幹線', '車站', '月台', '地鐵']],
  ['hotel', ['ホテル', 'フロント', '飯店', 'チェックイン']],
  ['cityhall', ['役所', '區公所', '市公所']],
  ['bank', ['銀行', '両替', '換錢']],
  ['office', ['会社', 'オフィス', '職場', '会議', '面接', '同僚', '公司', '辦公室', '面試', '上班']],
  ['salon', ['美容院', '美容室', '床屋', '美髮', '剪頭髮', '剪髮']],
  ['clothes', ['洋服', '服屋', '試着', 'デパート', '服飾', '百貨', '買衣服']],
  ['shrine', ['神社', '参拝', 'お祭り', '祭り', '參拜', '廟']],
  ['post', ['郵便局', '郵局', '寄包裹']],
  ['koban', ['交番', '警察', '派出所', '落とし物', '失物']],
  ['realestate', ['不動産', '物件', '部屋探し', '房屋仲介', '租屋', '找房']],
  ['yuenchi', ['遊園地', '遊樂園', '観覧車', '摩天輪', 'ジェットコースター', '雲霄飛車', 'メリーゴーランド', '旋轉木馬', '遊樂場']],
  ['park', ['公園', '散歩', '花見', '遛狗', '散步']],
  ['library', ['図書館', '圖書館', '本を借り', '借書']],
  ['super', ['スーパー', '超市', '買い物', '特売', 'レジ']],
  ['sento', ['銭湯', '錢湯', 'お風呂', '澡堂', '泡湯']],
  ['bakery', ['パン屋', 'ベーカリー', '麵包', '面包', '焼きたて']],
]

export const placeKeywords: readonly (readonly [string, readonly string[]])[] = Object.freeze(
  keywordRows.map(([k, words]) => Object.freeze([k, Object.freeze(words)] as const)),
)

const isPlaceKey = (k: unknown): k is string => typeof k === 'string' && placeKeywords.some(([key]) => key === k)

/** The scene picture's key: origin, the resident's home, setting, then words of the texts; "" when none. */
export function placeKey(s: Pick<Scenario, 'origin' | 'residentId' | 'setting' | 'place' | 'title' | 'request'>): string {
  if (isPlaceKey(s.origin)) return s.origin
  const home = s.residentId ? residentById(s.residentId)?.place : undefined
  if (isPlaceKey(home)) return home
  if (isPlaceKey(s.setting)) return s.setting
  for (const t of [s.place, s.title, s.request]) {
    const text = typeof t === 'string' ? t : ''
    if (!text) continue
    const row = placeKeywords.find(([, words]) => words.some((w) => text.includes(w)))
    if (row) return row[0]
  }
  return ''
}

const hasAny = (text: string, words: readonly string[]) => words.some((w) => text.includes(w))

/** The time of day the place text names, else the clock's. */
export function scenePhase(placeText: string, hour = new Date().getHours()): Phase {
  const t = placeText ?? ''
  if (hasAny(t, ['夜', '晩', '深夜', '夜中'])) return 'night'
  if (hasAny(t, ['夕方', '夕暮れ', '黄昏', '日暮れ'])) return 'dusk'
  if (hasAny(t, ['朝', '昼', '午前', '午後', 'ランチ', '日中'])) return 'day'
  return phaseOf(hour)
}

/** The place's sign, when the key names a place of the town. */
export const placeSign = (key: string): string => (key ? (placeByKey(key)?.sign ?? '') : '')

export const STAGE_KEY = 'tv.stage'
