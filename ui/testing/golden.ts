// Golden prompt files: a line "=== role" opens each message; the file's last
// line break is not part of the text.
import { expect } from 'vitest'
import type { ChatMessage } from '../lib/ai'

export function goldenMessages(raw: string): ChatMessage[] {
  const out: { role: ChatMessage['role']; lines: string[] }[] = []
  for (const line of raw.replace(/\n$/, '').split('\n')) {
    const head = /^=== (system|user|assistant)$/.exec(line)
    if (head) out.push({ role: head[1] as ChatMessage['role'], lines: [] })
    else out[out.length - 1].lines.push(line)
  }
  return out.map(({ role, lines }) => ({ role, content: lines.join('\n') }))
}

/** The one chat call made: its messages as the golden file has them, and its options. */
export function expectGoldenCall(sent: Record<string, unknown>[], golden: string, options: object): void {
  expect(sent).toHaveLength(1)
  const { messages, ...rest } = sent[0]
  expect(messages).toEqual(goldenMessages(golden))
  expect(rest).toEqual({ json: true, reasoning: 'off', ...options })
}
