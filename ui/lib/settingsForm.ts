// The settings page's forms: filled from the status, compared with it, and
// turned into the patch that sends only what the learner changed. Key fields
// start empty and are sent only when something was typed into them.
import { chatLabelOf, providersInUse, type ConfigPatch, type ConfigStatus } from './settings'

export interface VoiceForm {
  provider: string
  aiKey: string
  /** the Vertex key */
  key: string
  project: string
  /** speech synthesis */
  model: string
  /** transcription */
  stt: string
}

export interface TextForm {
  provider: string
  /** Command Code */
  key: string
  model: string
  orKey: string
  orModel: string
  clKey: string
  clModel: string
  /** the Gemini text model */
  gemini: string
}

export interface CarefulForm {
  /** empty: the same as the text provider */
  provider: string
  model: string
}

export type KeyField = 'key' | 'orKey' | 'clKey'

export const CAREFUL_CLAUDE_MODEL = 'claude-sonnet-5-5'

export const PROBE_MESSAGE = '日本語で短い挨拶を一文だけ返してください。'
export const PROBE_OPTIONS = { maxTokens: 80, temperature: 0.3 } as const

export function emptyVoiceForm(): VoiceForm {
  return { provider: 'aistudio', aiKey: '', key: '', project: '', model: '', stt: '' }
}

export function emptyTextForm(): TextForm {
  return { provider: 'commandcode', key: '', model: '', orKey: '', orModel: '', clKey: '', clModel: '', gemini: '' }
}

/** Copies the status into the forms; key fields are left as they are. */
export function fillForms(s: ConfigStatus, voice: VoiceForm, text: TextForm, careful: CarefulForm): void {
  Object.assign(voice, { provider: s.voiceProvider, project: s.vertexProject, model: s.ttsModel, stt: s.sttModel })
  Object.assign(text, {
    provider: s.chatProvider,
    model: s.commandCodeModel,
    orModel: s.openrouterModel,
    clModel: s.claudeModel,
    gemini: s.geminiChatModel,
  })
  Object.assign(careful, { provider: s.carefulProvider, model: s.carefulModel })
}

const blank = (v: string) => v.trim() === ''

export function voicePatch(v: VoiceForm, s: ConfigStatus): ConfigPatch {
  const p: ConfigPatch = {}
  if (v.provider !== s.voiceProvider) p.voiceProvider = v.provider
  // As typed: the native side trims keys itself.
  if (!blank(v.aiKey)) p.aiStudioKey = v.aiKey
  if (!blank(v.key)) p.vertexApiKey = v.key
  if (v.project.trim() !== s.vertexProject) p.vertexProject = v.project.trim()
  if (v.model.trim() !== s.ttsModel) p.ttsModel = v.model.trim()
  if (v.stt.trim() !== s.sttModel) p.sttModel = v.stt.trim()
  return p
}

export function voiceChanged(v: VoiceForm, s: ConfigStatus | null): boolean {
  return !!s && Object.keys(voicePatch(v, s)).length > 0
}

export function carefulChanged(c: CarefulForm, s: ConfigStatus): boolean {
  return c.provider !== s.carefulProvider || (!!c.provider && c.model.trim() !== s.carefulModel)
}

export function textPatch(t: TextForm, c: CarefulForm, s: ConfigStatus): ConfigPatch {
  const p: ConfigPatch = {}
  if (!blank(t.key)) p.commandCodeKey = t.key
  if (!blank(t.orKey)) p.openrouterKey = t.orKey
  if (!blank(t.clKey)) p.claudeKey = t.clKey
  if (t.model.trim() !== s.commandCodeModel) p.commandCodeModel = t.model.trim()
  if (t.orModel.trim() !== s.openrouterModel) p.openrouterModel = t.orModel.trim()
  if (t.clModel.trim() !== s.claudeModel) p.claudeModel = t.clModel.trim()
  if (t.gemini.trim() !== s.geminiChatModel) p.geminiChatModel = t.gemini.trim()
  if (t.provider !== s.chatProvider) p.chatProvider = t.provider
  if (carefulChanged(c, s)) {
    p.carefulProvider = c.provider
    p.carefulModel = c.provider ? c.model.trim() : ''
  }
  return p
}

export function textChanged(t: TextForm, c: CarefulForm, s: ConfigStatus | null): boolean {
  return !!s && Object.keys(textPatch(t, c, s)).length > 0
}

/** A new key or another provider: quotas and model lists of the old ones no longer apply. */
export function credentialsChanged(p: ConfigPatch): boolean {
  return ['commandCodeKey', 'openrouterKey', 'claudeKey', 'chatProvider', 'carefulProvider'].some((k) => k in p)
}

export const keyFieldOf: Readonly<Record<string, KeyField>> = { commandcode: 'key', openrouter: 'orKey', claude: 'clKey' }

export function keySetOf(provider: string, s: ConfigStatus | null): boolean {
  if (!s) return false
  if (provider === 'commandcode') return s.commandCodeKeySet
  if (provider === 'openrouter') return s.openrouterKeySet
  if (provider === 'claude') return s.claudeKeySet
  if (provider === 'gemini') return s.voiceReady
  return false
}

/** For enabling buttons: a stored key, or one typed and not saved yet. */
export function hasKey(provider: string, t: TextForm, s: ConfigStatus | null): boolean {
  const field = keyFieldOf[provider]
  return keySetOf(provider, s) || (!!field && !blank(t[field]))
}

/** Only AI Studio lists Gemini models. */
export function canList(provider: string, s: ConfigStatus | null): boolean {
  if (provider === 'gemini') return !!s && s.voiceReady && s.voiceProvider === 'aistudio'
  return keySetOf(provider, s)
}

export type ModelField = 'model' | 'orModel' | 'clModel' | 'gemini'

export const modelFieldOf: Readonly<Record<string, ModelField>> = {
  commandcode: 'model',
  openrouter: 'orModel',
  claude: 'clModel',
  gemini: 'gemini',
}

export function modelOf(provider: string, t: TextForm): string {
  const field = modelFieldOf[provider]
  return field ? t[field] : ''
}

export function carefulModelFor(provider: string, t: TextForm): string {
  if (!provider) return ''
  return provider === 'claude' ? CAREFUL_CLAUDE_MODEL : modelOf(provider, t)
}

export interface Probe {
  label: string
  careful: boolean
}

export function probesFor(careful: CarefulForm): Probe[] {
  return careful.provider
    ? [
        { label: '對話', careful: false },
        { label: '批改', careful: true },
      ]
    : [{ label: '測試結果', careful: false }]
}

export function probeText(ms: number, reply: string): string {
  return (ms / 1000).toFixed(1) + ' 秒回覆：' + reply.trim()
}

export function providerLabels(s: ConfigStatus): string {
  return providersInUse(s).map(chatLabelOf).join('、')
}

/** The AI text card's status line and whether it reads as success. */
export function textStatus(s: ConfigStatus): { text: string; ok: boolean } {
  if (s.chatReady && s.carefulReady) return { text: providerLabels(s) + '・已設定', ok: true }
  if (s.chatReady) return { text: '批改未設定', ok: false }
  return { text: '未設定', ok: false }
}

/** The current model first, then the fetched ones, without blanks or repeats. */
export function modelChoices(current: string, fetched: readonly string[] | undefined): string[] {
  return [...new Set([current, ...(fetched ?? [])].filter((m) => m !== ''))]
}
