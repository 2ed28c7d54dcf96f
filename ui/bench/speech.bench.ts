// The character diff at the line lengths the pages compare, and speak() up to
// play() on a line already synthesised (node; the audio element is the fake,
// so this is the module's own cost — bench/speech_bench.py times the real
// element in the program's window).
import { createPinia, setActivePinia } from 'pinia'
import { bench, describe, vi } from 'vitest'
import { diffChars } from '../lib/textDiff'
import { FakeAudio } from '../testing/fakeAudio'
import { FakeFw } from '../testing/fakeFw'
import { statusFixture } from '../testing/configStatus'

const base = '昨日は友達と一緒に駅の近くの新しいレストランで晩ご飯を食べて、それから映画を見に行きました。'

/** A sentence of `n` characters and a corrected one that differs every few characters. */
function pair(n: number): [string, string] {
  let said = ''
  while ([...said].length < n) said += base
  said = [...said].slice(0, n).join('')
  const corrected = [...said].map((c, i) => (i % 7 === 3 ? 'を' : i % 11 === 5 ? '' : c)).join('')
  return [said, corrected]
}

describe('diffChars', () => {
  for (const n of [60, 200, 2000]) {
    const [a, b] = pair(n)
    bench(`${n} characters`, () => {
      diffChars(a, b)
    })
  }
})

vi.stubGlobal('Audio', FakeAudio)
new FakeFw()
  .on('config_status', () => statusFixture({ voiceReady: true }))
  .on('tts_speak', () => new ArrayBuffer(120_000))
  .install()
setActivePinia(createPinia())
const speech = await import('../lib/speech')
await speech.speak('こんにちは、今日はいい天気ですね。', { speaker: 'slow' })

describe('speak', () => {
  bench('speak() to play() on a cache hit', async () => {
    FakeAudio.created.length = 0
    await speech.speak('こんにちは、今日はいい天気ですね。', { speaker: 'slow' })
  })
})
