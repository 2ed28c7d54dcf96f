import { watch } from 'vue'
import type { Router } from 'vue-router'
import { errorText } from './bridge'
import type { StartReminder } from './lib/nativeBridge'
import type { UiStore } from './stores/ui'
import { setWriteErrorReporter } from './lib/db'
import { startReminder } from './lib/reminder'
import { useStudyStore } from './stores/study'
import { useAccountStore } from './stores/account'
import { useLexiconStore } from './stores/lexicon'
import { useDueCount } from './lib/due'
import { useProfileStore } from './stores/profile'
import { useProgressStore } from './stores/progress'
import { useTalkStore } from './stores/talk'
import { useUpdateStore } from './stores/update'
import { useVersionGateStore } from './stores/versionGate'
import { useMascotStore } from './stores/mascot'
import { lastSource, refreshVoiceStatus, showSource } from './lib/speech'
import { voiceProviderLabel } from './lib/settings'

/** What the App hands to the start-up steps of the other subsystems' stores. */
export interface StartupContext {
  readonly quick: boolean
  readonly router: Router
  readonly ui: UiStore
  /** a rejection handler that shows prefix + the error's message as an alert toast */
  reportFailure: (prefix: string) => (e: unknown) => void
  /** the tray's due count; read inside a computed, so it must read reactive state */
  dueCount: () => number
  reloadLexicon: () => unknown
  toggleMascot: () => void
  startReminder?: StartReminder
}

export type StartupStep = (ctx: StartupContext) => void

/*
 * Steps run during the App's setup, in this order (each lands with its store):
 *   obtain the stores "lexicon", "study", "talk", "mascot" (a store's creation
 *   starts its own timers and reads its own preferences); set dueCount with
 *   the page's shared due count and reloadLexicon with lexicon.reload;
 *   toggleMascot with mascot.toggle; setWriteErrorReporter with
 *   ui.showToast(msg, "alert"); the watch on lastSource that shows
 *   "預錄音檔（R2）" / "AI 即時合成（{label}）" when showSource is on;
 *   startReminder with the daily reminder.
 */
export const setupSteps: StartupStep[] = []

/*
 * Steps run on mount, after zoom, theme and the global keys and before the
 * native bridge; none is awaited. In this order:
 *   lexicon.load(); account.check(!ctx.quick); update.start(); versionGate.start();
 *   study.load().catch(ctx.reportFailure("無法讀取學習紀錄："));
 *   profile.load().catch(() => {}); progress.load().catch(() => {});
 *   talk.load().catch(ctx.reportFailure("無法讀取情境：")); refreshVoiceStatus().
 */
export const mountSteps: StartupStep[] = []

export function createStartupContext(base: {
  quick: boolean
  router: Router
  ui: UiStore
}): StartupContext {
  return {
    ...base,
    reportFailure: (prefix) => (e) => base.ui.showToast(prefix + errorText(e), 'alert'),
    dueCount: () => 0,
    reloadLexicon: () => undefined,
    toggleMascot: () => {},
  }
}

// The lexicon's load and the account check lead the mount steps; the study
// data's own steps follow the update checks below. The quick window leaves
// the cloud profile to the main window.
mountSteps.push((ctx) => {
  void useLexiconStore().load()
  void useAccountStore().check(!ctx.quick)
})

// ---- updates and the version gate (every window runs its own checks) ---------

mountSteps.push(() => {
  useUpdateStore().start()
  useVersionGateStore().start()
})

// ---- the study data ---------------------------------------------------------

setupSteps.push((ctx) => {
  const lexicon = useLexiconStore()
  const study = useStudyStore()
  const { count } = useDueCount()
  // While a long list is counted the tray keeps the count it has (0 at start).
  let last = 0
  ctx.dueCount = () => (last = count.value ?? last)
  ctx.reloadLexicon = () => lexicon.reload()
  setWriteErrorReporter((sentence) => ctx.ui.showToast(sentence, 'alert'))
  ctx.startReminder = startReminder
})

mountSteps.push((ctx) => {
  useStudyStore().load().catch(ctx.reportFailure('無法讀取學習紀錄：'))
  useProfileStore().load().catch(() => {})
  useProgressStore().load().catch(() => {})
})

// ---- talks --------------------------------------------------------------------

setupSteps.push(() => {
  useTalkStore()
})

mountSteps.push((ctx) => {
  useTalkStore().load().catch(ctx.reportFailure('無法讀取情境：'))
})

// ---- the mascot (its creation reads the learner's preferences) ----------------

setupSteps.push((ctx) => {
  const mascot = useMascotStore()
  ctx.toggleMascot = () => mascot.toggle()
})

// ---- speech -------------------------------------------------------------------

/** While the learner wants to know, each playback names where its audio came from. */
export function announceSpeechSource(ctx: Pick<StartupContext, 'ui'>): void {
  watch(lastSource, (last) => {
    if (!showSource.value) return
    if (last.source === 'file') ctx.ui.showToast('預錄音檔（R2）', 'volume')
    else ctx.ui.showToast(`AI 即時合成（${voiceProviderLabel.value}）`, 'spark')
  })
}

setupSteps.push(announceSpeechSource)

// After the talk store's load; nobody waits for the answer.
mountSteps.push(() => {
  void refreshVoiceStatus()
})
