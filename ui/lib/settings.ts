// The page's view of the learner's AI settings: the last status the native side
// reported (flags for the keys, never the keys), and the two calls that read
// and change it. Every view reads the same `configStatus`.
import { computed, ref } from 'vue'
import { inApp, invoke } from './native'

export type VoiceProvider = 'aistudio' | 'vertex'
export type ChatProvider = 'commandcode' | 'openrouter' | 'claude' | 'gemini'

export interface ConfigStatus {
  voiceProvider: string
  voiceReady: boolean
  aiStudioKeySet: boolean
  vertexKeySet: boolean
  vertexProject: string
  ttsModel: string
  sttModel: string
  commandCodeKeySet: boolean
  commandCodeModel: string
  openrouterKeySet: boolean
  openrouterModel: string
  claudeKeySet: boolean
  claudeModel: string
  chatProvider: string
  chatReady: boolean
  geminiChatModel: string
  carefulProvider: string
  carefulModel: string
  carefulReady: boolean
  /** where the settings file lives */
  path: string
}

/** What `config_save` takes: only the fields being changed. */
export interface ConfigPatch {
  voiceProvider?: string
  aiStudioKey?: string
  vertexApiKey?: string
  vertexProject?: string
  ttsModel?: string
  sttModel?: string
  commandCodeKey?: string
  commandCodeModel?: string
  openrouterKey?: string
  openrouterModel?: string
  claudeKey?: string
  claudeModel?: string
  chatProvider?: string
  geminiChatModel?: string
  carefulProvider?: string
  carefulModel?: string
}

export const voiceProviderLabels: Readonly<Record<VoiceProvider, string>> = {
  vertex: 'Vertex',
  aistudio: 'AI Studio',
}

/** In the order the pages list them. */
export const chatProviderLabels: Readonly<Record<ChatProvider, string>> = {
  commandcode: 'Command Code',
  openrouter: 'OpenRouter',
  claude: 'Claude',
  gemini: 'Gemini',
}

export const chatProviders = Object.keys(chatProviderLabels) as ChatProvider[]

/** null until the first load, and always outside the app. */
export const configStatus = ref<ConfigStatus | null>(null)

export function voiceLabelOf(provider: string | undefined): string {
  return voiceProviderLabels[provider as VoiceProvider] ?? voiceProviderLabels.aistudio
}

export function chatLabelOf(provider: string): string {
  return chatProviderLabels[provider as ChatProvider] ?? provider
}

export const voiceProviderLabel = computed(() => voiceLabelOf(configStatus.value?.voiceProvider ?? 'aistudio'))

export async function loadConfigStatus(): Promise<ConfigStatus | null> {
  if (!inApp()) return null
  const status = await invoke<ConfigStatus>('config_status')
  configStatus.value = status
  return status
}

/** Rejects with the native sentence and keeps the previous status. */
export async function saveConfig(patch: ConfigPatch): Promise<ConfigStatus> {
  const status = await invoke<ConfigStatus>('config_save', { patch })
  configStatus.value = status
  return status
}

/** The text provider, then the careful one when it is a different one. */
export function providersInUse(status: Pick<ConfigStatus, 'chatProvider' | 'carefulProvider'> | null): string[] {
  if (!status) return []
  const careful = status.carefulProvider || status.chatProvider
  return careful === status.chatProvider ? [status.chatProvider] : [status.chatProvider, careful]
}
