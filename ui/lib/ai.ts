// How views reach the AI text services: the chat commands, the common prompt
// shape, and a helper that asks for one JSON object and reads it. Command
// failures arrive as the native sentence, a plain string, and stay that way.
import { inApp, invoke } from './native'

export interface ChatMessage {
  role: 'system' | 'user' | 'assistant'
  content: string
}

export type Reasoning = 'off' | 'low' | 'medium' | 'high'

export interface ChatOptions {
  json?: boolean
  temperature?: number
  maxTokens?: number
  reasoning?: Reasoning
  careful?: boolean
}

export interface ToolOptions {
  temperature?: number
  maxTokens?: number
}

/** One step of a tool-calling exchange: the assistant message in the OpenAI chat shape. */
export interface ToolStep {
  message: Record<string, unknown>
  finish: string
}

export const taiwanChinese = 'Traditional Chinese as used in Taiwan (台灣用語)'

export const NOT_IN_APP = 'AI 練習只能在桌面 App 裡使用'
export const NOT_JSON = 'AI 回覆不是有效的 JSON'
export const WRONG_SHAPE = 'AI 回覆格式不對'

// Words of a reading failure that another reply might fix.
const RETRY_WORDS = ['JSON', '格式', '空的', '沒有']

export function chatComplete(messages: ChatMessage[], options: ChatOptions = {}): Promise<string> {
  return invoke<string>('chat_complete', {
    messages,
    json: !!options.json,
    temperature: options.temperature ?? null,
    maxTokens: options.maxTokens ?? null,
    reasoning: options.reasoning ?? 'off',
    careful: !!options.careful,
  })
}

/** Tool steps always use the careful model choice. */
export function chatTools(messages: unknown[], tools: unknown, options: ToolOptions = {}): Promise<ToolStep> {
  return invoke<ToolStep>('chat_tools', {
    messages,
    tools,
    temperature: options.temperature ?? null,
    maxTokens: options.maxTokens ?? null,
    careful: true,
  })
}

export const MODELS_UNREADABLE = '模型清單無法處理，請再試一次'

/** Rejects, as a command failure does, when the answer is not a list of names. */
export async function chatModels(provider: string): Promise<string[]> {
  const names = await invoke<unknown>('chat_models', { provider })
  if (!Array.isArray(names) || !names.every((n) => typeof n === 'string')) throw MODELS_UNREADABLE
  return names
}

export function systemUser(system: string, user: string): ChatMessage[] {
  return [
    { role: 'system', content: system },
    { role: 'user', content: user },
  ]
}

/** Removes a fence around the whole reply; a fence word in capitals stays. */
export function stripFence(text: string): string {
  return text.replace(/^```(?:json)?\s*/, '').replace(/\s*```$/, '')
}

function retryable(e: unknown): boolean {
  return e instanceof Error && RETRY_WORDS.some((w) => e.message.includes(w))
}

/**
 * Asks for one JSON object and hands it to `parse`. One more attempt, at no
 * more than 0.3, when the reply could not be read; never after a command failure.
 */
export async function askJson<T>(
  messages: ChatMessage[],
  parse: (value: unknown) => T,
  temperature = 0.5,
  maxTokens = 900,
  careful = false,
): Promise<T> {
  if (!inApp()) throw new Error(NOT_IN_APP)
  const attempt = async (t: number): Promise<T> => {
    const text = await chatComplete(messages, { json: true, temperature: t, maxTokens, careful })
    let value: unknown
    try {
      value = JSON.parse(stripFence(String(text)))
    } catch {
      throw new Error(NOT_JSON)
    }
    if (value === null || typeof value !== 'object') throw new Error(WRONG_SHAPE)
    return parse(value)
  }
  try {
    return await attempt(temperature)
  } catch (e) {
    if (!retryable(e)) throw e
    return attempt(Math.min(temperature, 0.3))
  }
}

export function asText(v: unknown): string {
  if (typeof v === 'string') return v.trim()
  if (typeof v === 'number') return String(v)
  return ''
}

export function asList(v: unknown): unknown[] {
  return Array.isArray(v) ? v : []
}

export function asRecord(v: unknown): Record<string, unknown> {
  return v !== null && typeof v === 'object' && !Array.isArray(v) ? (v as Record<string, unknown>) : {}
}

export function clampInt(v: unknown, min: number, max: number, fallback = min): number {
  const n = Number(v)
  if (!Number.isFinite(n)) return fallback
  // Math.round(-0.4) is -0; the + 0 turns it into a plain 0
  return Math.min(max, Math.max(min, Math.round(n))) + 0
}
