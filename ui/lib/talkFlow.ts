// One role-play talk as the session page holds it: the rows, the turn order of
// the AI calls, the voice input, the help tools, the evaluation and what a
// finished talk writes. The page renders this state and calls its actions;
// tests drive it without the page.
import { markRaw, reactive, ref, toRaw, watch } from 'vue'
import { errorText } from '../bridge'
import { playableModes, modeList } from '../data/practice'
import { lifeText } from '../data/relations'
import { residentById } from '../data/residents'
import { useLexiconStore } from '../stores/lexicon'
import { useProgressStore } from '../stores/progress'
import { useStudyStore } from '../stores/study'
import { useTalkStore, type SessionTranscript, type TranscriptRow, type TutorTurn } from '../stores/talk'
import { useUiStore } from '../stores/ui'
import { flushDeferredWrites } from './db'
import { prefetchSpeech, stopSpeaking, talkAutoplay, type SpeakOptions } from './speech'
import { createRecorder, transcribeTake, type Recorder, type RecorderTake } from './stt'
import {
  agoText,
  averageSeconds,
  changedTasks,
  chineseShare,
  chunkAt,
  shownText,
  sttContext,
  type TaskState,
} from './talkSession'
import {
  judgeLine,
  learnerText,
  nextLine,
  residentBrief,
  rubyChunks,
  rubyPlain,
  scenarioSpeaker,
  type LineJudgement,
  type Scenario,
  type Segment,
  type Suggestion,
  type TalkLine,
} from './tutor'
import {
  askHints,
  askTutor,
  breakDown,
  reviewSession,
  sayIt,
  type HintSet,
  type SayOption,
  type SessionReview,
  type TutorAnswer,
} from './tutorHelp'

export type AiRow = Extract<TranscriptRow, { kind: 'ai' }>
export type MeRow = Extract<TranscriptRow, { kind: 'me' }>
export type Row = TranscriptRow | { kind: 'typing' } | { kind: 'fail'; message: string }

export interface Take {
  state: 'transcribing' | 'ready' | 'error'
  segs: Segment[]
  rec: RecorderTake | null
  error: string
}

export interface AskTurn {
  q: string
  focus: string
  state: 'loading' | 'ready' | 'error'
  a: TutorAnswer | null
  error: string
  change: { before: TaskState; after: TaskState; undone: boolean } | null
}

export interface Evaluation {
  state: 'idle' | 'loading' | 'ready' | 'error'
  data: SessionReview | null
  error: string
  turns: number
}

export const AUTO_SEND_MS = 3500
export const MAX_RECORDING_MS = 120_000
export const QUIET_STOP_MS = 3000
export const TRANSCRIBE_GIVE_UP_S = 70
export const SAVE_DELAY = 400
const BARS = 90

export const NO_SPEECH = '沒有聽到清楚的語音，再說一次看看。'
export const CANCELLED_STT = '已取消轉寫。可以再轉寫一次，或重錄。'

const idleGram = () => ({ state: 'idle' as const, data: null, error: '' })

export interface FlowDeps {
  /** speech for character rows; the page passes `useSpeak()` */
  speak: (text: string, opts?: SpeakOptions) => Promise<void>
  /** called after a change the page shows by scrolling to the bottom */
  scroll?: () => void
  /** runs after the view updated (the page passes nextTick) */
  afterRender?: (fn: () => void) => void
  recorder?: (onLevel: (level: number) => void) => Recorder
  now?: () => number
  /** runs `fn` once the page has drawn a resumed talk (at once without it) */
  whenDrawn?: (fn: () => void) => void
}

const readSwitch = (key: string, fallback: boolean): boolean => {
  try {
    const v = localStorage.getItem(key)
    return v === null ? fallback : v === '1'
  } catch {
    return fallback
  }
}
const writeSwitch = (key: string, on: boolean) => {
  try {
    localStorage.setItem(key, on ? '1' : '0')
  } catch {
    // this page only
  }
}

// What a row says never changes once it is there. Kept out of reactivity, a
// long talk is not tracked piece by piece when it renders, nor walked through
// piece by piece by the deep watch that saves it.
// A judgement or a breakdown is replaced whole, never changed in place.
function fixLine(r: TranscriptRow): void {
  if (r.kind === 'done') return
  if (r.kind === 'ai' && Array.isArray(r.ruby)) markRaw(r.ruby)
  if (r.kind === 'me') {
    if (Array.isArray(r.segs)) markRaw(r.segs)
    if (r.fb && typeof r.fb === 'object') markRaw(r.fb)
  }
  if (r.gram?.data && typeof r.gram.data === 'object') markRaw(r.gram.data)
}

export function createTalkFlow(start: Scenario, deps: FlowDeps) {
  const talk = useTalkStore()
  const study = useStudyStore()
  const progress = useProgressStore()
  const ui = useUiStore()
  const now = deps.now ?? (() => Date.now())
  const scroll = () => deps.scroll?.()
  const later = deps.afterRender ?? ((fn: () => void) => void Promise.resolve().then(fn))

  const s = reactive({
    scenario: start as Scenario,
    rows: [] as Row[],
    done: [] as number[],
    used: [] as string[],
    sugs: [] as Suggestion[],
    ended: false,
    free: false,
    furigana: true,
    text: '',
    sel: -1,
    karaoke: null as { row: number; chunk: number } | null,
    responseMs: [] as number[],
    lastAiAt: now(),
    gen: 0,
    take: null as Take | null,
    editSegs: null as Segment[] | null,
    sttSeconds: 0,
    autoSendAt: 0,
    recording: false,
    held: false,
    cancelled: false,
    recStart: 0,
    bars: Array.from({ length: BARS }, () => 3) as number[],
    timer: '0:00',
    recorded: false,
    remembered: 0,
    resume: null as { row: number; text: string } | null,
    autoSend: readSwitch('tv.autoSend', true),
    handsFree: readSwitch('tv.handsFree', false),
    hints: { state: 'idle' as 'idle' | 'loading' | 'ready' | 'error', level: 0, data: null as HintSet | null, error: '' },
    say: { open: false, text: '', state: 'idle' as 'idle' | 'loading' | 'ready' | 'error', options: [] as SayOption[], error: '' },
    tab: 'line' as 'line' | 'ask',
    askFocus: -1,
    turns: [] as AskTurn[],
    flash: 0,
    evalOpen: false,
    evaluation: { state: 'idle', data: null, error: '', turns: -1 } as Evaluation,
    barsShown: false,
    restartArmed: false,
    dead: false,
  })

  // ---- derived -------------------------------------------------------------------

  const lines = (): TalkLine[] => {
    const out: TalkLine[] = []
    for (const r of s.rows) {
      if (r.kind === 'ai') out.push({ who: 'ai', text: r.text })
      else if (r.kind === 'me') out.push({ who: 'me', text: learnerText(r.segs) })
    }
    return out
  }
  const lastAi = (): AiRow | null => {
    for (let i = s.rows.length - 1; i >= 0; i--) {
      const r = s.rows[i]
      if (r.kind === 'ai') return r
    }
    return null
  }
  const meRows = (): MeRow[] => s.rows.filter((r): r is MeRow => r.kind === 'me')
  const canAnswer = () => !s.ended && s.rows.length > 0 && s.rows[s.rows.length - 1].kind === 'ai'
  const speaker = () => scenarioSpeaker(s.scenario)
  const status = () =>
    s.ended
      ? 'ended'
      : s.recording
        ? 'listening'
        : s.rows[s.rows.length - 1]?.kind === 'typing'
          ? 'thinking'
          : s.karaoke
            ? 'speaking'
            : 'waiting'

  // ---- saving ----------------------------------------------------------------------

  function snapshot(): SessionTranscript | null {
    const kept = s.rows.filter((r): r is TranscriptRow => r.kind === 'ai' || r.kind === 'me' || r.kind === 'done')
    if (!kept.some((r) => r.kind !== 'done')) return null
    const rows = JSON.parse(JSON.stringify(kept)) as TranscriptRow[]
    for (const r of rows) if (r.kind !== 'done' && r.gram.state === 'loading') r.gram = idleGram()
    const ev = s.evaluation
    return {
      rows,
      done: [...s.done],
      used: [...s.used],
      sugs: JSON.parse(JSON.stringify(s.sugs)),
      ended: s.ended,
      sel: s.sel,
      responseMs: [...s.responseMs],
      turns: JSON.parse(JSON.stringify(s.turns.filter((t) => t.state === 'ready'))) as TutorTurn[],
      evaluation: ev.state === 'ready' && ev.data ? { data: JSON.parse(JSON.stringify(ev.data)), turns: ev.turns } : null,
      recorded: s.recorded,
      remembered: s.remembered,
      at: now(),
      free: s.free,
    }
  }

  function save(): void {
    const t = snapshot()
    if (t) talk.keepTranscript(s.scenario.id, t)
  }

  let saveTimer: ReturnType<typeof setTimeout> | undefined
  // What the learner waited for is handed over at once; the store writes it
  // without delay. Selections and shown translations wait for the burst.
  const mark = () => {
    // read past the proxies: counting a long talk need not make a proxy per row
    const all = toRaw(s.rows)
    const rows = all.filter((r) => r.kind === 'ai' || r.kind === 'me' || r.kind === 'done').length
    const judged = all.filter((r) => r.kind === 'me' && r.fbState !== 'loading').length
    return [rows, judged, s.turns.filter((t) => t.state === 'ready').length, s.evaluation.state, s.ended].join('|')
  }
  let lastMark = ''
  // The deep watch's first look at a resumed talk walks every row: it waits
  // until the page is drawn, then sees the talk as changed, as it would have.
  const watching = ref(true)
  const stopWatch = watch(
    () => (watching.value ? [s.rows, s.turns, s.sel, s.ended, s.evaluation.state] : null),
    () => {
      if (s.dead || !watching.value) return
      clearTimeout(saveTimer)
      const m = mark()
      if (m !== lastMark) {
        lastMark = m
        save()
      } else saveTimer = setTimeout(save, SAVE_DELAY)
    },
    { deep: true },
  )

  // ---- the character's line ------------------------------------------------------------

  function resetTurnHelp(): void {
    s.hints = { state: 'idle', level: 0, data: null, error: '' }
    s.say.state = 'idle'
    s.say.options = []
    s.say.error = ''
  }

  async function requestNext(): Promise<void> {
    if (s.rows[s.rows.length - 1]?.kind === 'fail') s.rows.pop()
    if (s.rows[s.rows.length - 1]?.kind === 'typing') return
    s.rows.push({ kind: 'typing' })
    scroll()
    const gen = s.gen
    let sc = s.scenario
    const resident = sc.residentId ? residentById(sc.residentId) : null
    if (resident) sc = { ...sc, persona: residentBrief(resident, lifeText(resident.id)) }
    const memory = sc.residentId ? (talk.memories[sc.residentId] ?? null) : null
    try {
      const reply = await nextLine(sc, lines(), [...s.done], memory, s.free)
      if (gen !== s.gen) return
      dropTyping()
      s.rows.push({
        kind: 'ai',
        ruby: markRaw(rubyChunks(reply.ruby)),
        text: rubyPlain(reply.ruby),
        zh: reply.zh,
        showZh: false,
        gram: idleGram(),
      })
      const at = s.rows.length - 1
      if (s.sel < 0) s.sel = at
      s.sugs = reply.end ? [] : reply.suggestions
      for (const d of reply.done) if (!s.done.includes(d)) s.done.push(d)
      s.done.sort((a, b) => a - b)
      resetTurnHelp()
      s.lastAiAt = now()
      const row = s.rows[at] as AiRow
      prefetchSpeech(row.text, speaker())
      scroll()
      if (talkAutoplay.value) later(() => void speakRow(at, 1))
      else scheduleHandsFree(700)
      if (reply.end) end()
    } catch (e) {
      if (gen !== s.gen) return
      dropTyping()
      s.rows.push({ kind: 'fail', message: errorText(e) })
      scroll()
    }
  }

  function dropTyping(): void {
    const i = s.rows.findIndex((r) => r.kind === 'typing')
    if (i >= 0) s.rows.splice(i, 1)
  }

  // ---- the learner's line --------------------------------------------------------------

  function send(segs: Segment[]): boolean {
    const clean = segs.map(([l, t]): Segment => [l, t.trim()]).filter(([, t]) => t)
    if (!clean.length || !canAnswer()) return false
    cancelAutoSend()
    s.take = null
    s.editSegs = null
    s.say.open = false
    resetTurnHelp()
    s.responseMs.push(Math.max(0, now() - s.lastAiAt))
    const row: MeRow = {
      kind: 'me',
      segs: markRaw(clean),
      fb: null,
      fbState: 'loading',
      fbError: '',
      prev: lastAi()?.text ?? '',
      gram: idleGram(),
    }
    s.rows.push(row)
    const at = s.rows.length - 1
    s.sel = at
    const said = clean.map(([, t]) => t).join('')
    for (const w of s.scenario.targets) if (said.includes(w) && !s.used.includes(w)) s.used.push(w)
    scroll()
    void judge(at)
    void requestNext()
    return true
  }

  function sendText(): boolean {
    const t = s.text.trim()
    if (!t || !canAnswer()) return false
    const ok = send([['ja', t]])
    if (ok) s.text = ''
    return ok
  }

  async function judge(at: number): Promise<void> {
    const row = s.rows[at]
    if (row?.kind !== 'me') return
    row.fbState = 'loading'
    row.fbError = ''
    const gen = s.gen
    try {
      const fb = await judgeLine(s.scenario, row.prev, row.segs)
      if (gen !== s.gen) return
      const live = s.rows[at]
      if (live?.kind !== 'me') return
      live.fb = markRaw(fb)
      live.fbState = 'ready'
      if (s.sel === at) s.flash++
      if (fb.verdict !== 'natural') study.addCorrection({ said: fb.said, better: fb.natural })
    } catch (e) {
      if (gen !== s.gen) return
      const live = s.rows[at]
      if (live?.kind !== 'me') return
      live.fbState = 'error'
      live.fbError = errorText(e)
    }
  }

  // ---- speech of character rows ------------------------------------------------------------

  async function speakRow(at: number, rate: number): Promise<void> {
    const row = s.rows[at]
    if (row?.kind !== 'ai' || s.dead) return
    const gen = s.gen
    await deps.speak(row.text, {
      speaker: speaker(),
      rate,
      onProgress: (pos) => {
        if (gen !== s.gen) return
        if (pos < 0) {
          if (s.karaoke?.row === at) {
            s.karaoke = null
            scheduleHandsFree(400, true)
          }
          return
        }
        const chunk = chunkAt(row.ruby, pos)
        // reports come many times a chunk; each new highlight re-renders the rows
        if (s.karaoke?.row !== at || s.karaoke.chunk !== chunk) s.karaoke = { row: at, chunk }
      },
    })
  }

  let handsFreeTimer: ReturnType<typeof setTimeout> | undefined
  function scheduleHandsFree(ms: number, afterSpeech = false): void {
    if (!s.handsFree) return
    clearTimeout(handsFreeTimer)
    handsFreeTimer = setTimeout(() => {
      if (s.dead || !s.handsFree || !canAnswer() || s.take || s.recording) return
      if (afterSpeech && s.karaoke) return
      void startRecording()
    }, ms)
  }

  // ---- ending, restart -----------------------------------------------------------------------

  function end(): void {
    s.ended = true
    s.rows.push({ kind: 'done' })
    countTalk()
    void rememberTalk()
    scroll()
  }

  function keepTalking(): void {
    s.rows = s.rows.filter((r) => r.kind !== 'done')
    s.ended = false
    s.free = true
    s.evalOpen = false
    scroll()
  }

  let armTimer: ReturnType<typeof setTimeout> | undefined
  function pressRestart(): void {
    if (s.restartArmed) {
      void restart()
      return
    }
    s.restartArmed = true
    clearTimeout(armTimer)
    armTimer = setTimeout(() => (s.restartArmed = false), 3000)
  }

  async function restart(next?: Scenario): Promise<void> {
    void rememberTalk()
    s.remembered = 0
    talk.dropTranscript(s.scenario.id)
    s.resume = null
    s.restartArmed = false
    clearTimeout(armTimer)
    s.gen++
    stopSpeaking()
    s.karaoke = null
    void abortRecording()
    stopTranscription()
    cancelAutoSend()
    if (next) s.scenario = next
    s.rows = []
    s.done = []
    s.used = []
    s.sugs = []
    s.ended = false
    s.free = false
    s.sel = -1
    s.turns = []
    s.askFocus = -1
    s.take = null
    s.editSegs = null
    s.text = ''
    s.responseMs = []
    s.recorded = false
    s.evaluation = { state: 'idle', data: null, error: '', turns: -1 }
    resetTurnHelp()
    s.say = { open: false, text: '', state: 'idle', options: [], error: '' }
    s.evalOpen = false
    lastMark = ''
    await requestNext()
  }

  // ---- opening ------------------------------------------------------------------------------

  function open(): void {
    const saved = talk.transcripts[s.scenario.id]
    if (saved && Array.isArray(saved.rows) && saved.rows.length) {
      const t = JSON.parse(JSON.stringify(saved)) as SessionTranscript
      for (const r of t.rows) fixLine(r)
      if (deps.whenDrawn) {
        watching.value = false
        deps.whenDrawn(() => (watching.value = true))
      }
      s.rows = t.rows
      s.done = Array.isArray(t.done) ? t.done : []
      s.used = Array.isArray(t.used) ? t.used : []
      s.sugs = Array.isArray(t.sugs) ? t.sugs : []
      s.ended = t.ended === true
      s.turns = (Array.isArray(t.turns) ? t.turns : []).map((x) => ({
        q: x.q,
        focus: x.focus ?? '',
        state: 'ready' as const,
        a: x.a,
        error: '',
        change: (x.change as AskTurn['change']) ?? null,
      }))
      s.recorded = t.recorded === true
      s.remembered = typeof t.remembered === 'number' ? t.remembered : 0
      s.free = t.free === true
      s.responseMs.push(...(Array.isArray(t.responseMs) ? t.responseMs : []))
      if (t.evaluation?.data) s.evaluation = { state: 'ready', data: t.evaluation.data, error: '', turns: t.evaluation.turns }
      s.sel = typeof t.sel === 'number' && t.sel >= 0 && t.sel < s.rows.length ? t.sel : -1
      s.lastAiAt = now()
      s.resume = {
        row: s.rows.length - 1,
        text: (s.ended ? '上次的對話' : '上次聊到這裡') + '・' + agoText(typeof t.at === 'number' ? t.at : now(), now()),
      }
      lastMark = mark()
      s.rows.forEach((r, i) => {
        if (r.kind === 'me' && r.fbState === 'loading') void judge(i)
      })
      const talking = s.rows.filter((r) => r.kind === 'ai' || r.kind === 'me')
      if (!s.ended && talking[talking.length - 1]?.kind === 'me') void requestNext()
      else if (canAnswer()) {
        const at = s.rows.length - 1
        prefetchSpeech((s.rows[at] as AiRow).text, speaker())
        if (talkAutoplay.value) later(() => void speakRow(at, 1))
        else scheduleHandsFree(700)
      }
      scroll()
      return
    }
    void requestNext()
  }

  // ---- voice input ---------------------------------------------------------------------------

  let recorder: Recorder | null = null
  let vad = { floor: 1, speech: false, quietSince: 0 }
  let clock: ReturnType<typeof setInterval> | undefined
  let pressAt = 0

  function onLevel(level: number): void {
    s.bars.shift()
    s.bars.push(3 + 21 * level)
    if (!s.recording) return
    const t = now()
    const elapsed = t - s.recStart
    if (elapsed < 350) vad.floor = Math.min(vad.floor, level)
    else if (level > Math.max(0.05, 3 * vad.floor)) {
      vad.speech = true
      vad.quietSince = 0
    } else if (vad.speech && !vad.quietSince) vad.quietSince = t
    if (s.handsFree && !s.held && vad.speech && vad.quietSince && t - vad.quietSince >= QUIET_STOP_MS) void stopRecording()
    else if (elapsed >= MAX_RECORDING_MS) void stopRecording()
  }

  async function startRecording(): Promise<void> {
    if (s.recording || !canAnswer()) return
    stopSpeaking()
    cancelAutoSend()
    vad = { floor: 1, speech: false, quietSince: 0 }
    s.cancelled = false
    s.take = null
    s.editSegs = null
    s.recording = true
    s.recStart = now()
    s.timer = '0:00'
    clearInterval(clock)
    clock = setInterval(() => {
      const sec = Math.floor((now() - s.recStart) / 1000)
      s.timer = `${Math.floor(sec / 60)}:${String(sec % 60).padStart(2, '0')}`
      if (now() - s.recStart >= MAX_RECORDING_MS) void stopRecording()
    }, 200)
    const rec = (deps.recorder ?? createRecorder)(onLevel)
    recorder = rec
    try {
      await rec.start()
    } catch (e) {
      if (recorder !== rec) return
      recorder = null
      s.recording = false
      s.held = false
      clearInterval(clock)
      ui.showToast('無法使用麥克風：' + errorText(e), 'alert')
    }
  }

  async function stopRecording(): Promise<void> {
    if (!s.recording) return
    const rec = recorder
    recorder = null
    s.recording = false
    s.held = false
    clearInterval(clock)
    s.bars = Array.from({ length: BARS }, () => 3)
    if (!rec) return
    if (s.cancelled) {
      await rec.cancel()
      if (vad.speech) ui.showToast('已取消錄音', 'x')
      return
    }
    if (now() - s.recStart < 300) {
      await rec.cancel()
      return
    }
    s.take = { state: 'transcribing', segs: [], rec: null, error: '' }
    const gen = s.gen
    try {
      const take = await rec.stop()
      if (gen !== s.gen || !s.take) return
      s.take.rec = take
    } catch (e) {
      if (gen !== s.gen) return
      ui.showToast('錄音失敗：' + errorText(e), 'alert')
      s.take = null
      return
    }
    void transcribe()
  }

  function cancelRecording(): void {
    if (!s.recording) return
    s.cancelled = true
    void stopRecording()
  }

  async function abortRecording(): Promise<void> {
    const rec = recorder
    recorder = null
    s.recording = false
    s.held = false
    clearInterval(clock)
    await rec?.cancel()
  }

  function pressMic(): void {
    if (s.recording) {
      void stopRecording()
      return
    }
    if (!canAnswer()) return
    s.held = true
    pressAt = now()
    void startRecording()
  }

  function releaseMic(): void {
    if (s.recording && s.held && now() - pressAt > 500) void stopRecording()
    else s.held = false
  }

  let sttGen = 0
  let sttTicker: ReturnType<typeof setInterval> | undefined
  function stopTranscription(): void {
    sttGen++
    clearInterval(sttTicker)
  }

  async function transcribe(): Promise<void> {
    const rec = s.take?.rec
    if (!rec) return
    s.take = { state: 'transcribing', segs: [], rec, error: '' }
    const mine = ++sttGen
    const gen = s.gen
    const began = now()
    s.sttSeconds = 0
    clearInterval(sttTicker)
    sttTicker = setInterval(() => {
      s.sttSeconds = Math.floor((now() - began) / 1000)
      if (s.sttSeconds >= TRANSCRIBE_GIVE_UP_S) cancelTranscription()
    }, 500)
    try {
      const segs = await transcribeTake(rec, sttContext(s.scenario, s.sugs, lines()))
      if (mine !== sttGen || gen !== s.gen || s.dead || s.take?.state !== 'transcribing') return
      clearInterval(sttTicker)
      const clean = segs.filter(([, t]) => t.trim())
      if (!clean.length) s.take = { state: 'error', segs: [], rec, error: NO_SPEECH }
      else {
        s.take = { state: 'ready', segs: clean, rec, error: '' }
        if (s.autoSend) s.autoSendAt = now() + AUTO_SEND_MS
        if (s.autoSend) armAutoSend()
      }
    } catch (e) {
      if (mine !== sttGen || gen !== s.gen || s.dead || s.take?.state !== 'transcribing') return
      clearInterval(sttTicker)
      s.take = { state: 'error', segs: [], rec, error: '轉寫失敗：' + errorText(e) }
    }
  }

  function cancelTranscription(): void {
    if (s.take?.state !== 'transcribing') return
    stopTranscription()
    s.take = { state: 'error', segs: [], rec: s.take.rec, error: CANCELLED_STT }
  }

  let autoTimer: ReturnType<typeof setTimeout> | undefined
  function armAutoSend(): void {
    clearTimeout(autoTimer)
    autoTimer = setTimeout(() => {
      s.autoSendAt = 0
      if (s.take?.state === 'ready' && canAnswer() && !s.editSegs) send(s.take.segs)
    }, AUTO_SEND_MS)
  }
  function cancelAutoSend(): void {
    clearTimeout(autoTimer)
    s.autoSendAt = 0
  }

  function sendTake(): boolean {
    if (s.take?.state !== 'ready') return false
    const segs = s.editSegs ?? s.take.segs
    return send(segs)
  }

  function editTake(): void {
    if (s.take?.state !== 'ready') return
    cancelAutoSend()
    s.editSegs = s.take.segs.map(([l, t]): Segment => [l, t])
  }

  function finishEdit(): void {
    if (!s.editSegs || !s.take) return
    const kept = s.editSegs.map(([l, t]): Segment => [l, t.trim()]).filter(([, t]) => t)
    if (kept.length) s.take.segs = kept
    s.editSegs = null
  }

  function rerecord(): void {
    cancelAutoSend()
    s.take = null
    s.editSegs = null
    stopTranscription()
    pressAt = now()
    void startRecording()
  }

  function dropTake(): void {
    cancelAutoSend()
    stopTranscription()
    s.take = null
    s.editSegs = null
  }

  // ---- help tools ---------------------------------------------------------------------------

  async function hint(): Promise<void> {
    if (!canAnswer() || s.hints.state === 'loading') return
    if (s.hints.data) {
      s.hints.level = Math.min(4, s.hints.level + 1)
      return
    }
    s.hints = { state: 'loading', level: 1, data: null, error: '' }
    const gen = s.gen
    const rowCount = s.rows.length
    try {
      const data = await askHints(s.scenario, lines(), [...s.done])
      if (gen !== s.gen || s.rows.length !== rowCount || s.hints.state !== 'loading') return
      s.hints = { state: 'ready', level: s.hints.level, data, error: '' }
    } catch (e) {
      if (gen !== s.gen || s.rows.length !== rowCount || s.hints.state !== 'loading') return
      s.hints = { state: 'error', level: 0, data: null, error: errorText(e) }
    }
  }

  function toggleSay(): void {
    s.say.open = !s.say.open
  }

  async function askSay(): Promise<void> {
    const text = s.say.text.trim()
    if (!text || s.say.state === 'loading') return
    s.say.state = 'loading'
    s.say.error = ''
    const gen = s.gen
    try {
      const options = await sayIt(s.scenario, lastAi()?.text ?? '', text)
      if (gen !== s.gen) return
      s.say.options = options
      s.say.state = 'ready'
    } catch (e) {
      if (gen !== s.gen) return
      s.say.state = 'error'
      s.say.error = errorText(e)
    }
  }

  function useOption(ja: string): void {
    s.text = ja
    s.say.open = false
  }

  async function breakdown(at: number): Promise<void> {
    const row = s.rows[at]
    if (row?.kind !== 'ai' && row?.kind !== 'me') return
    if (row.gram.state === 'loading' || row.gram.state === 'ready') return
    const line =
      row.kind === 'ai' ? row.text : row.fbState === 'ready' && row.fb ? row.fb.corrected : learnerText(row.segs)
    row.gram = { state: 'loading', data: null, error: '' }
    const gen = s.gen
    try {
      const data = await breakDown(s.scenario, line, row.kind)
      if (gen !== s.gen) return
      row.gram = { state: 'ready', data: markRaw(data), error: '' }
    } catch (e) {
      if (gen !== s.gen) return
      row.gram = { state: 'error', data: null, error: errorText(e) }
    }
  }

  const focusText = (at: number): string => {
    const r = s.rows[at]
    return r?.kind === 'ai' ? r.text : r?.kind === 'me' ? learnerText(r.segs) : ''
  }

  function judgedLines(): LineJudgement[] {
    return meRows()
      .filter((r) => r.fbState === 'ready' && r.fb)
      .map((r) => r.fb!)
  }

  async function ask(question: string): Promise<void> {
    const q = question.trim()
    const last = s.turns[s.turns.length - 1]
    if (!q || last?.state === 'loading') return
    const history = s.turns.filter((t) => t.a).map((t) => ({ q: t.q, a: t.a!.answer }))
    const focusRow = s.rows[s.askFocus]
    const focus = s.askFocus >= 0 ? focusText(s.askFocus) : ''
    s.turns.push({ q, focus, state: 'loading', a: null, error: '', change: null })
    const turn = s.turns[s.turns.length - 1]
    const shown = shownText(
      focusRow && (focusRow.kind === 'ai' || focusRow.kind === 'me') ? focusRow : null,
      judgedLines(),
    )
    const gen = s.gen
    try {
      const a = await askTutor(s.scenario, lines(), focus, shown, history, q, { done: [...s.done], used: [...s.used] })
      if (gen !== s.gen || s.dead) return
      turn.a = a
      turn.state = 'ready'
      if (a.tasks) {
        const before: TaskState = { goals: [...s.scenario.goals], targets: [...s.scenario.targets], done: [...s.done] }
        const after = changedTasks(before, a.tasks)
        applyTasks(after)
        turn.change = { before, after, undone: false }
      }
    } catch (e) {
      if (gen !== s.gen || s.dead) return
      turn.state = 'error'
      turn.error = errorText(e)
    }
  }

  function applyTasks(t: TaskState): void {
    s.scenario = talk.adjust(s.scenario, { goals: [...t.goals], targets: [...t.targets] })
    s.done = t.done.filter((i) => i < t.goals.length)
  }

  function undoChange(turn: AskTurn): void {
    if (!turn.change || turn.change.undone) return
    applyTasks(turn.change.before)
    turn.change.undone = true
  }

  // ---- evaluation, counting, memory -------------------------------------------------------------

  function countTalk(): void {
    if (s.recorded || !meRows().length) return
    s.recorded = true
    study.markDone('talk')
    study.recordTalk(s.scenario.title)
  }

  async function rememberTalk(): Promise<void> {
    const sc = s.scenario
    const count = meRows().length
    if (!sc.residentId || count <= s.remembered) return
    const again = s.remembered > 0
    s.remembered = count
    save()
    const name = sc.role.name
    try {
      await talk.remember(sc, lines(), again)
      ui.showToast(`${name}記住了這次聊的內容`)
    } catch (e) {
      ui.showToast(`${name}沒能記下這次的對話：${errorText(e)}`, 'alert')
    }
  }

  const figures = () => ({
    turns: meRows().length,
    avgSec: averageSeconds(s.responseMs),
    zhShare: chineseShare(meRows().map((r) => r.segs)),
  })

  let barsTimer: ReturnType<typeof setTimeout> | undefined
  function growBars(): void {
    clearTimeout(barsTimer)
    barsTimer = setTimeout(() => (s.barsShown = true), 60)
  }

  async function evaluate(): Promise<void> {
    const count = meRows().length
    if (!count) {
      ui.showToast('先說一句話，才有東西可以評估', 'alert')
      return
    }
    s.evalOpen = true
    s.barsShown = false
    countTalk()
    if (s.evaluation.state === 'ready' && s.evaluation.turns === count) {
      growBars()
      return
    }
    if (s.evaluation.state === 'loading' && s.evaluation.turns === count) return
    s.evaluation = { state: 'loading', data: null, error: '', turns: count }
    const f = figures()
    const gen = s.gen
    const sc = s.scenario
    try {
      const data = await reviewSession(sc, lines(), judgedLines(), [...s.done], {
        targetsUsed: sc.targets.filter((t) => s.used.includes(t)),
        targetsUnused: sc.targets.filter((t) => !s.used.includes(t)),
        avgSec: f.avgSec,
        zhShare: f.zhShare,
        modes: modeList,
      })
      if (gen !== s.gen || s.dead) return
      s.evaluation = { state: 'ready', data, error: '', turns: count }
      progress.addReport({
        id: sc.id,
        at: now(),
        title: sc.title,
        level: sc.level,
        ...(sc.residentId ? { residentId: sc.residentId } : {}),
        scores: { ...data.scores },
        turns: f.turns,
        zh: f.zhShare,
        avgSec: f.avgSec,
      })
      growBars()
    } catch (e) {
      if (gen !== s.gen || s.dead) return
      s.evaluation = { state: 'error', data: null, error: errorText(e), turns: -1 }
    }
  }

  /** The evaluation's per-line view of the talk. */
  function reportLines() {
    const out: { text: string; verdict: LineJudgement['verdict'] | null; natural: string; note: string; zh: { zh: string; ja: string }[]; sec: number | null }[] = []
    meRows().forEach((r, i) => {
      const ms = s.responseMs[i]
      out.push({
        text: learnerText(r.segs).replace(/[〔〕]/g, ''),
        verdict: r.fb?.verdict ?? null,
        natural: r.fb?.natural ?? '',
        note: r.fb?.note ?? '',
        zh: r.fb?.zh ?? [],
        sec: typeof ms === 'number' ? Math.round(ms / 100) / 10 : null,
      })
    })
    return out
  }

  // ---- leaving ------------------------------------------------------------------------------------

  /** Saves what the talk has now and sends every waiting write: the window may be closed next. */
  function flush(): void {
    if (s.dead) return
    clearTimeout(saveTimer)
    save()
    flushDeferredWrites()
  }

  function leave(): void {
    if (s.dead) return
    countTalk()
    void rememberTalk()
    clearTimeout(saveTimer)
    save()
    s.dead = true
    s.gen++
    stopSpeaking()
    void abortRecording()
    cancelAutoSend()
    stopTranscription()
    clearTimeout(handsFreeTimer)
    clearTimeout(armTimer)
    clearTimeout(barsTimer)
    stopWatch()
    flushDeferredWrites()
  }

  function setAutoSend(on: boolean): void {
    s.autoSend = on
    writeSwitch('tv.autoSend', on)
  }
  function setHandsFree(on: boolean): void {
    s.handsFree = on
    writeSwitch('tv.handsFree', on)
  }

  return {
    s,
    lines,
    canAnswer,
    status,
    speaker,
    meRows,
    figures,
    reportLines,
    judgedLines,
    focusText,
    playable: (mode: string) => playableModes.has(mode),
    open,
    requestNext,
    send,
    sendText,
    judge,
    speakRow,
    end,
    keepTalking,
    pressRestart,
    restart,
    startRecording,
    stopRecording,
    cancelRecording,
    pressMic,
    releaseMic,
    transcribe,
    cancelTranscription,
    cancelAutoSend,
    sendTake,
    editTake,
    finishEdit,
    rerecord,
    dropTake,
    hint,
    toggleSay,
    askSay,
    useOption,
    breakdown,
    ask,
    undoChange,
    evaluate,
    countTalk,
    rememberTalk,
    save,
    flush,
    leave,
    setAutoSend,
    setHandsFree,
  }
}

export type TalkFlow = ReturnType<typeof createTalkFlow>
