import { describe, expect, it } from 'vitest'
import { modeList, modeName, playableModes, practiceModes } from './practice'

describe('practice mode catalogue', () => {
  it('has sixteen modes in four groups, in order', () => {
    expect(practiceModes.map(([group, modes]) => [group, modes.map((m) => m.key).join(' ')])).toEqual([
      ['認字與記憶', 'quiz kana match cloze'],
      ['聽力', 'listen dict drama'],
      ['口說', 'shadow instant mini redo'],
      ['文法與產出', 'order conj reg spot make'],
    ])
    const all = practiceModes.flatMap(([, m]) => m)
    expect(all.every((m) => [...m.mono].length === 1 && m.name && m.desc)).toBe(true)
    expect([...playableModes]).toEqual(all.map((m) => m.key))
  })

  it.each([
    ['conj', '動詞變化'],
    ['quiz', '四選一'],
    ['talk', 'talk'],
    ['', ''],
  ])('modeName(%j) is %s', (key, name) => {
    expect(modeName(key)).toBe(name)
  })

  it('lists every playable mode for prompts', () => {
    const entries = modeList.split(', ')
    expect(entries).toHaveLength(16)
    expect(entries.slice(0, 2)).toEqual(['quiz (四選一: 看中文選日文)', 'kana (假名拼寫: 逐字即時對錯)'])
    expect(entries[12]).toBe('conj (動詞變化: て形、ない形、可能形)')
    expect(modeList.endsWith(', ')).toBe(false)
  })
})
