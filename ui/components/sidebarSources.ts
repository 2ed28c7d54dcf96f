// What the sidebar shows of the talk, speech, update, account and usage parts
// of the app, as each of them offers it. A source answers null until its part
// exists; the sidebar then leaves that place empty rather than make data up.
// Each hook is called in the sidebar's setup, so a store may be obtained here.
import { reactive } from 'vue'
import { voiceProviderLabel } from '../lib/settings'
import { autoRead, refreshVoiceStatus, stopSpeaking, voiceStatus } from '../lib/speech'
import { useAccountStore } from '../stores/account'
import { useTalkStore } from '../stores/talk'
import { useUpdateStore } from '../stores/update'
import { useUsageStore } from '../stores/usage'

export interface TalkScenario {
  id: string
  title: string
  /** milliseconds */
  createdAt: number
  /** absent for a scene that is not with a town resident */
  residentId?: string
  role: { name: string; gender?: 'f' | 'm' }
}

/** null from `progressOf` when nothing the learner said is saved yet */
export interface TalkProgress {
  /** the learner's lines so far */
  mine: number
  ended: boolean
  /** milliseconds of the transcript's last save */
  at: number
}

export interface TalkSource {
  /** newest first, at most 12 */
  readonly recent: readonly TalkScenario[]
  readonly current: TalkScenario | null
  /** resident id → what the resident remembers; only the entries are counted */
  readonly memories: ReadonlyMap<string, unknown> | Readonly<Record<string, unknown>>
  progressOf(id: string): TalkProgress | null
  /** makes the scenario current and moves it to the front of `recent` */
  use(scenario: TalkScenario): void
}

/** The speech layer's switches; a reactive() over its refs reads and writes them through. */
export interface VoiceSource {
  readonly voiceStatus: 'unknown' | 'ok' | 'down'
  /** "AI Studio" or "Vertex" */
  readonly voiceProviderLabel: string
  autoRead: boolean
  stopSpeaking(): void
  refreshVoiceStatus(): unknown
}

export interface UpdateOffer {
  version: string
  /** release notes, possibly empty */
  body?: string | null
}

export interface UpdateSource {
  readonly available: UpdateOffer | null
  readonly phase: 'idle' | 'downloading' | 'restarting'
  /** caption of every install button, download progress included */
  readonly label: string
  install(): unknown
}

export interface Account {
  name: string
  email: string
  isAdmin: boolean
}

export interface AccountSource {
  readonly user: Account | null
  /** clears `user` at once and reports the result itself */
  logout(): unknown
}

export interface UsageSource {
  /** skips a refresh within a minute of the last one unless forced */
  refresh(force?: boolean): unknown
}

export function useTalkSource(): TalkSource | null {
  return useTalkStore()
}

export function useVoiceSource(): VoiceSource | null {
  return reactive({ voiceStatus, voiceProviderLabel, autoRead, stopSpeaking, refreshVoiceStatus })
}

export function useUpdateSource(): UpdateSource | null {
  return useUpdateStore()
}

export function useAccountSource(): AccountSource | null {
  return useAccountStore()
}

export function useUsageSource(): UsageSource | null {
  const usage = useUsageStore()
  // The panel shows a ledger failure itself; the popover only asks.
  return { refresh: (force?: boolean) => usage.refresh(force).catch(() => {}) }
}
