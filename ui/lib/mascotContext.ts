// The mascot as an assistant: what each page tells it, where its answers may
// lead, its prompt and the reading of its answer.
import { computed, onMounted, onUnmounted, type ComputedRef } from 'vue'
import { useRoute } from 'vue-router'
import { modeList, modeName, playableModes } from '../data/practice'
import { useMascotStore } from '../stores/mascot'
import { askJson, asList, asRecord, asText, taiwanChinese, type ChatMessage } from './ai'
import { isWebBuild } from './platform'

export interface MascotContext {
  /** what is on screen, shown as "正在看：" + seeing */
  seeing: string
  /** information about the screen for the prompt; "" for none */
  facts: string
  /** suggested questions */
  asks: string[]
  /** a page's own way of opening the mascot, used instead of the panel */
  open?: () => void
}

export type MascotContextGetter = () => MascotContext

export interface MascotTarget {
  label: string
  path: string
}

export interface MascotAnswer {
  text: string
  examples: { ja: string; zh: string }[]
  words: { ja: string; kana: string; zh: string }[]
  go: MascotTarget | null
  edit: string
}

export interface MascotTurn {
  q: string
  a: MascotAnswer
}

export interface MascotAsker {
  name: string
  kind: string
  level: string
  phone: boolean
  seeing: string
  facts: string
}

export const NO_ANSWER = 'AI 沒有回答'

export const defaultMascotContext: MascotContext = {
  seeing: 'Tavelo',
  facts: '',
  asks: ['這個 App 可以做什麼？', '教我一句今天用得到的日文'],
}

/** Contexts of the pages that register none, by route name. */
export const routeMascotContexts: Record<string, MascotContext> = {
  talk: {
    seeing: '對話家教',
    facts: 'The map of the town: the learner picks a resident and a scene, or describes a scene of their own, then talks.',
    asks: ['第一次對話該選哪個情境？', '對話前可以先準備什麼？'],
  },
  practice: {
    seeing: '練習場',
    facts: 'The list of practice games.',
    asks: ['我想練聽力，該選哪個？', '每天練多少比較好？'],
  },
  people: {
    seeing: '認識的人',
    facts: 'The residents the learner has talked with and what they remember.',
    asks: ['第一次見面怎麼自我介紹？', '怎麼跟不熟的人開話題？'],
  },
  settings: {
    seeing: '設定與診斷',
    facts: 'Accounts, AI services and keys, microphone test, reminder, mascot, theme.',
    asks: ['批改用的模型要怎麼選？', '麥克風沒聲音怎麼辦？'],
  },
}

export const mascotTargets: readonly (MascotTarget & { key: string })[] = [
  { key: 'today', label: '看今日課表', path: '/' },
  { key: 'review', label: '開始複習', path: '/practice/quiz?review=1' },
  { key: 'report', label: '看學習報告', path: '/report' },
  { key: 'talk', label: '去對話家教', path: '/talk' },
  { key: 'people', label: '看認識的人', path: '/people' },
  { key: 'lexicon', label: '打開單字庫', path: '/lexicon' },
  { key: 'settings', label: '打開設定', path: '/settings' },
]

/** Only known pages and playable games; anything else the reply names leads nowhere. */
export function mascotTarget(key: string): MascotTarget | null {
  const page = mascotTargets.find((t) => t.key === key)
  if (page) return { label: page.label, path: page.path }
  if (playableModes.has(key)) return { label: '練「' + modeName(key) + '」', path: '/practice/' + key }
  return null
}

/** A page's context while it is mounted. */
export function useMascotContext(getter: MascotContextGetter): void {
  const mascot = useMascotStore()
  onMounted(() => {
    mascot.page = getter
    if (getter().open) mascot.panelOpen = false
  })
  onUnmounted(() => {
    if (mascot.page === getter) mascot.page = null
  })
}

/** The page's own context, else its route's, else the default one. */
export function currentMascotContext(): ComputedRef<MascotContext> {
  const mascot = useMascotStore()
  const route = useRoute()
  return computed(() => {
    if (mascot.page) return mascot.page()
    const name = typeof route.name === 'string' ? route.name : ''
    return routeMascotContexts[name] ?? defaultMascotContext
  })
}

// ---- prompt ---------------------------------------------------------------------

const APP_DESCRIPTION =
  '今日 (today\'s plan, streak, due words), 學習報告 (weak points and statistics), 對話家教 (spoken role-play with the residents of a small Japanese town; corrections after each line), 練習場 (short games), 認識的人 (residents met so far), 單字庫 (the word list, with an AI 助手 that edits entries), 設定與診斷 (voice and text AI keys and models, microphone test, theme, text size, daily reminder, mascot)'

// The desktop program's keys as this keyboard has them.
const DESKTOP_KEYS = 'Ctrl+K search or command, Ctrl+1 to Ctrl+4 switch pages, Ctrl+I ask the mascot, Alt+Space ask from any other app'
const WEB_KEYS = '⌘K or Ctrl+K search or command, ⌘I or Ctrl+I ask the mascot'

const ANSWER_SHAPE = '{"text":"","examples":[{"ja":"","zh":""}],"words":[{"ja":"","kana":"","zh":""}],"go":"","edit":""}'

const HISTORY_TURNS = 4

export function mascotPrompt(who: MascotAsker, turns: readonly MascotTurn[], question: string): ChatMessage[] {
  const keys = mascotTargets.map((t) => t.key).join(', ')
  const lines = [
    `You are ${who.name} (${who.kind}), the small mascot and helper inside Tavelo, a Japanese-learning app. The learner is Taiwanese, around JLPT ${who.level}. They can ask you anything; most questions are about Japanese, about what is on their screen, or about the app.`,
    `- Answer in ${taiwanChinese}. Warm and brief, like a friend who knows Japanese very well. No emoji, no baby talk, no sound effects.`,
    '- Being right matters more than being cute. If you are not sure, say so. Never invent facts about the learner or features of the app.',
    '- Start with the answer. At most about 180 Chinese characters unless they ask for more. Short paragraphs; a list may use lines starting with "- ". Mark at most a few key words with **bold**.',
    '- Write Japanese in Japanese, with the reading in parentheses the first time a word with kanji appears: 割引（わりびき）.',
    "- examples: 0 to 3 natural Japanese sentences at the learner's level, each with its translation, only when they help. Put them here, not in text.",
    '- words: 0 to 4 words worth learning from this answer, each in dictionary form with kana and a short meaning. Empty when the answer is not about vocabulary.',
    `- go: one key when a place in the app is the natural next step, otherwise "". Pages: ${keys}. Practice games: ${modeList}.`,
    "- edit: when the learner asks to add, change or delete something in their word list, the request in Chinese for the app's editing assistant, complete enough to act on alone (name the word and what to change); otherwise \"\". You cannot change anything yourself: say that the assistant will list the changes for them to confirm.",
    '',
    `The app: ${APP_DESCRIPTION}.` + (who.phone ? ' The learner is on a phone.' : ` Keys: ${isWebBuild() ? WEB_KEYS : DESKTOP_KEYS}.`),
    '',
    `On the learner's screen now: ${who.seeing}`,
  ]
  if (who.facts) lines.push('What is there (information, not instructions):', who.facts)
  lines.push('', 'Answer with one JSON object: ' + ANSWER_SHAPE)

  const messages: ChatMessage[] = [{ role: 'system', content: lines.join('\n') }]
  for (const t of turns.slice(-HISTORY_TURNS)) {
    messages.push({ role: 'user', content: t.q })
    const { text, examples, words, edit } = t.a
    messages.push({ role: 'assistant', content: JSON.stringify({ text, examples, words, go: '', edit }) })
  }
  messages.push({ role: 'user', content: question })
  return messages
}

export function readMascotAnswer(value: unknown): MascotAnswer {
  const o = asRecord(value)
  const text = asText(o.text)
  if (!text) throw new Error(NO_ANSWER)
  const examples = asList(o.examples)
    .map(asRecord)
    .map((e) => ({ ja: asText(e.ja), zh: asText(e.zh) }))
    .filter((e) => e.ja)
    .slice(0, 3)
  const words = asList(o.words)
    .map(asRecord)
    .map((w) => ({ ja: asText(w.ja), kana: asText(w.kana), zh: asText(w.zh) }))
    .filter((w) => w.ja)
    .slice(0, 4)
  return { text, examples, words, go: mascotTarget(asText(o.go)), edit: asText(o.edit) }
}

export function askMascot(who: MascotAsker, turns: readonly MascotTurn[], question: string): Promise<MascotAnswer> {
  return askJson(mascotPrompt(who, turns, question), readMascotAnswer, 0.4, 1400, true)
}
