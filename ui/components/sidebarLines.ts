// The sidebar's derived texts and lists, kept apart from the markup.
import type { TalkProgress, TalkScenario, VoiceSource } from './sidebarSources'

/** "N4・連續 3 天", or the level alone while there is no streak. */
export function learnerLine(level: string, streak: number): string {
  return streak > 0 ? `${level}・連續 ${streak} 天` : level
}

/** The learner's name, or "我" for a name that is empty or only blanks. */
export function learnerName(name: string | null | undefined): string {
  return name && name.trim() ? name : '我'
}

export function voiceLine(voice: Pick<VoiceSource, 'voiceStatus' | 'voiceProviderLabel' | 'autoRead'>): string {
  if (voice.voiceStatus !== 'ok') return '語音尚未設定（到設定與診斷填入金鑰）'
  return `語音：${voice.voiceProviderLabel} Gemini TTS・自動朗讀${voice.autoRead ? '開' : '關'}`
}

export function entryCount(m: ReadonlyMap<string, unknown> | Readonly<Record<string, unknown>>): number {
  return m instanceof Map ? m.size : Object.keys(m).length
}

export interface RecentRow {
  scenario: TalkScenario
  /** the talk has begun and not ended */
  live: boolean
  tooltip: string
}

/**
 * Talks ordered by what the learner did last: the last save of a transcript
 * that holds a line of theirs, else the scenario's creation; newest first,
 * equal times in the store's order.
 */
export function recentRows(
  recent: readonly TalkScenario[],
  progressOf: (id: string) => TalkProgress | null,
): RecentRow[] {
  const rows = recent.map((scenario, i) => {
    const p = progressOf(scenario.id)
    const tooltip = !p ? '還沒開始' : p.ended ? '已結束' : `聊到第 ${p.mine} 句，點一下接著聊`
    return { row: { scenario, live: !!p && !p.ended, tooltip }, at: p ? p.at : scenario.createdAt, i }
  })
  rows.sort((a, b) => b.at - a.at || a.i - b.i)
  return rows.map((r) => r.row)
}
