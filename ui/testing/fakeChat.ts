// The scripted chat service for web tests: answers chat_complete on a FakeFw by
// matching the last message against rules, the page-side twin of e2e/fakes/chat.py.
import type { FakeFw } from './fakeFw'

export interface ChatRule {
  /** a substring or pattern looked for in the last message's content */
  match: string | RegExp
  /** the reply text, or a function of the sent arguments; a `fail` rejects with its text */
  reply?: string | ((args: Record<string, unknown>) => string)
  fail?: string
}

export interface ChatScript {
  /** arguments of every chat_complete call, in order */
  sent: Record<string, unknown>[]
  /** replies for the next calls, one each, before the rules are looked at */
  queue: (string | { fail: string })[]
}

function lastContent(args: Record<string, unknown>): string {
  const messages = Array.isArray(args.messages) ? (args.messages as { content?: unknown }[]) : []
  const last = messages[messages.length - 1]
  return typeof last?.content === 'string' ? last.content : ''
}

export function scriptChat(fw: FakeFw, rules: ChatRule[] = []): ChatScript {
  const script: ChatScript = { sent: [], queue: [] }
  fw.on('chat_complete', (args) => {
    script.sent.push(args)
    const next = script.queue.shift()
    if (next !== undefined) {
      if (typeof next === 'string') return next
      throw next.fail
    }
    const text = lastContent(args)
    const rule = rules.find((r) => (typeof r.match === 'string' ? text.includes(r.match) : r.match.test(text)))
    if (!rule) throw '沒有設定這段對話的回覆'
    if (rule.fail !== undefined) throw rule.fail
    return typeof rule.reply === 'function' ? rule.reply(args) : (rule.reply ?? '')
  })
  return script
}
