// Two fixed talks for the tutor's prompt tests: a free-form scene in Osaka
// speech and a scene with a town resident met three times before.
import type { Resident } from '../data/residents'
import type { LineJudgement, ResidentMemory, Scenario, Segment, TalkLine } from '../lib/tutor'

export const freeScene: Scenario = {
  id: 'free1',
  createdAt: 1_700_000_000_000,
  request: '在居酒屋跟老闆聊棒球',
  level: 'N4',
  register: 'casual',
  title: '居酒屋で野球談義',
  summary: '在居酒屋和老闆聊棒球',
  place: '大阪・梅田の居酒屋、金曜の夜',
  setting: 'izakaya',
  role: { name: '田中さん', gender: 'm', desc: '50歲的居酒屋老闆，熱情健談' },
  you: '下班後的台灣上班族',
  goals: ['飲み物を注文する', '好きなチームを言う', 'お会計をする'],
  targets: ['生ビール', '応援する', 'おすすめ'],
  twist: '招牌菜今天賣完了',
  dialect: 'kansai',
}

export const townResident: Resident = {
  id: 'kazuko',
  place: 'izakaya',
  name: '和子さん',
  gender: 'f',
  age: 52,
  job: '居酒屋老闆娘',
  traits: '爽朗、愛照顧人',
  speech: 'Warm casual Japanese.',
  register: 'casual',
  level: 'N5',
  voice: ['adult', 'normal', 'warm', 'Kore'],
  scenes: [],
}

export const townLife = 'Their life: likes baseball.'

/** No dialect field: an older record. */
export const townScene: Scenario = {
  id: 'town1',
  createdAt: 1_700_000_000_000,
  request: '在居酒屋吧台和老闆娘聊天',
  level: 'N5',
  register: 'polite',
  title: '居酒屋のカウンターで',
  summary: '和老闆娘聊天',
  place: '駅前の居酒屋、夜',
  role: { name: '和子さん', gender: 'f', desc: '52 歲・居酒屋老闆娘，爽朗' },
  you: '常來的台灣客人',
  goals: ['挨拶する', 'おすすめを聞く'],
  targets: ['焼き鳥'],
  twist: '',
  origin: 'izakaya',
  residentId: 'kazuko',
  persona: '和子さん, 52, 居酒屋老闆娘 (爽朗、愛照顧人). How they talk: Warm casual Japanese. Their life: likes baseball.',
  voice: 'p-f-adult-std-normal-warm-Kore',
}

export const metThrice: ResidentMemory = {
  meetings: 3,
  lastAt: 1,
  name: '小明',
  facts: ['台灣人', '喜歡棒球'],
  last: '聊了阪神虎',
  promises: ['下次一起看比賽'],
}

export const lastSaid: Segment[] = [
  ['ja', 'はい、'],
  ['zh', '阪神虎'],
  ['ja', 'が好きです'],
]

export const freeLines: TalkLine[] = [
  { who: 'ai', text: 'まいど！何飲む？' },
  { who: 'me', text: '生ビールをください' },
  { who: 'ai', text: 'はいよ、生一丁！どこから来たん？' },
  { who: 'me', text: '台湾から来ました' },
  { who: 'ai', text: '台湾からか！ええなあ。野球は好き？' },
  { who: 'me', text: 'はい、〔阪神虎〕が好きです' },
]

export const townLines: TalkLine[] = [
  { who: 'ai', text: 'いらっしゃいませ。また来てくれたんですね。' },
  { who: 'me', text: '〔好久不見〕、和子さん' },
]

export const freeJudgements: LineJudgement[] = [
  { verdict: 'natural', said: '生ビールをください', corrected: '生ビールをください', natural: '生ビールください', note: '點餐很自然', zh: [] },
  {
    verdict: 'ok',
    said: 'はい、阪神虎が好きです',
    corrected: 'はい、阪神タイガースが好きです',
    natural: '阪神タイガースが好きです',
    note: '',
    zh: [{ zh: '阪神虎', ja: '阪神タイガース' }],
  },
]
