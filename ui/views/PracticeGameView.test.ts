import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { FakeNative } from '../testing/fakeNative'
import { freshPage } from '../testing/freshPage'
import { mount, type Mounted } from '../testing/mount'
import { seedMathRandom } from '../testing/seededRandom'
import { word } from '../testing/wordFixture'
import type { Write } from '../lib/studyData'
import type { Word } from '../lib/word'

const native = vi.hoisted(() => ({ fake: null as unknown as FakeNative }))
vi.mock('../lib/native', () => ({
  inApp: () => native.fake.inApp,
  invoke: (command: string, args?: Record<string, unknown>) => native.fake.invoke(command, args),
}))

const noun = (id: string, ja: string, kana: string, zh: string) =>
  word({ id, japanese: [ja], kana: [kana], reading: [id], chinese: zh, partOfSpeech: ['名詞'] })
const nouns = [
  noun('neko', '猫', 'ねこ', '貓'),
  noun('inu', '犬', 'いぬ', '狗'),
  noun('eki', '駅', 'えき', '車站'),
  noun('hon', '本', 'ほん', '書'),
  noun('yama', '山', 'やま', '山丘'),
  noun('kawa', '川', 'かわ', '河流'),
]

let w: Mounted | undefined
afterEach(() => {
  w?.unmount()
  w = undefined
  vi.restoreAllMocks()
})
beforeEach(() => {
  localStorage.clear()
  seedMathRandom(11)
})

async function open(path: string, words: Word[] = nouns, seed: Write[] = []) {
  const { pinia, db } = await freshPage(native, seed)
  const { useLexiconStore } = await import('../stores/lexicon')
  const { useStudyStore } = await import('../stores/study')
  const { useProgressStore } = await import('../stores/progress')
  const { createAppRouter } = await import('../router')
  const { createMemoryHistory, RouterView } = await import('vue-router')
  const study = useStudyStore()
  const progress = useProgressStore()
  await study.load()
  await progress.load()
  const lexicon = useLexiconStore()
  lexicon.words = words.map((x) => ({ ...x }))
  lexicon.status = 'ready'
  const router = createAppRouter(createMemoryHistory())
  await router.push(path)
  const Host = defineComponent(() => () => [h('header', { id: 'toolbar' }), h(RouterView)])
  w = mount(Host, { plugins: [pinia, router] })
  await router.isReady()
  await vi.waitFor(() => expect(document.querySelector('.game-page')).not.toBeNull())
  await nextTick()
  const writes = async () => {
    db.flushDeferredWrites()
    await db.writesSettled()
    return native.fake.batches().flat()
  }
  return { study, progress, router, writes }
}

const text = () => document.querySelector('.game-page')?.textContent ?? ''
const buttons = (sel = 'button') => [...document.querySelectorAll<HTMLButtonElement>(sel)]
const button = (label: string) => buttons().find((b) => b.textContent?.trim().startsWith(label))!
const tile = (t: string) => buttons('.g-tile').find((b) => b.textContent?.trim() === t)!
const settle = () => vi.waitFor(() => {}).then(nextTick)

describe('PracticeGameView', () => {
  it('match: six pairs with three misses score 6 of 9 and list the missed words', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    await open('/practice/match')
    const miss = [['猫', '狗'], ['犬', '書'], ['駅', '貓']]
    for (const [a, b] of miss) {
      tile(a).click()
      tile(b).click()
      await nextTick()
    }
    for (const n of nouns) {
      tile(n.japanese[0]).click()
      tile(n.chinese).click()
      await nextTick()
    }
    await vi.advanceTimersByTimeAsync(300)
    await nextTick()
    expect(text()).toContain('6 / 9')
    expect(text()).toContain('正確率 67%')
    expect(text()).toContain('・答錯的 3 個字明天會再出現')
    vi.useRealTimers()
  })

  it('kana: a wrong attempt then the right reading counts wrong, with a lapse on the card', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    const { writes } = await open('/practice/kana', [nouns[0]], [
      { kind: 'putCard', wordId: 'neko', card: { due: '2020-01-01', interval: 4, ease: 2.5, reps: 3, lapses: 0, last: '2019-12-28' } },
    ])
    const input = document.querySelector<HTMLInputElement>('.g-input')!
    const type = async (v: string) => {
      input.value = v
      input.dispatchEvent(new Event('input'))
      await nextTick()
    }
    await type('ねか')
    expect(input.classList.contains('shake')).toBe(true)
    await type('ねこ')
    const ops = await writes()
    const day = ops.filter((o) => o.kind === 'putDay').at(-1)
    expect(day).toMatchObject({ items: 1, right: 0 })
    const card = ops.find((o) => o.kind === 'putCard' && o.wordId === 'neko') as { card: { lapses: number } }
    expect(card.card.lapses).toBe(1)
    vi.useRealTimers()
  })

  it('review with nothing due offers new words instead', async () => {
    const { router } = await open('/practice/quiz?review=1')
    expect(text()).toContain('今天沒有到期要複習的字。')
    expect(document.querySelector('.ttl')?.textContent).toBe('到期複習')
    expect(document.querySelector('.sub')?.textContent).toBe('0 個字到期')
    button('改練新字').click()
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe('/practice/quiz'))
  })

  it('review keeps its items while answering moves their cards', async () => {
    const due = { due: '2020-01-01', interval: 1, ease: 2.5, reps: 1, lapses: 0, last: '2019-12-31' }
    const { study } = await open('/practice/quiz?review=1', nouns, [
      { kind: 'putCard', wordId: 'neko', card: due },
    ])
    expect(document.querySelector('.sub')?.textContent).toBe('1 個字到期')
    buttons('.g-option').find((b) => b.textContent?.includes('猫'))!.click()
    await nextTick()
    expect(study.dueIds).toEqual([])
    expect(text()).not.toContain('今天沒有到期')
    button('下一題').click()
    await settle()
    expect(text()).toContain('1 / 1')
    expect(text()).toContain('正確率 100%')
  })

  it('a round without questions shows a dash, never NaN, and no review line', async () => {
    await open('/practice/quiz', [])
    await settle()
    expect(text()).toContain('0 / 0')
    expect(text()).toContain('—')
    expect(text()).not.toContain('NaN')
    expect(text()).not.toContain('之後會隔幾天再複習')
  })

  it('offers the harder mode once per visit, and the easier one after two misses', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    await open('/practice/match')
    for (const n of nouns.slice(0, 5)) {
      tile(n.japanese[0]).click()
      tile(n.chinese).click()
      await nextTick()
    }
    expect(text()).toContain('連對 5 題了，要不要挑戰更難的「四選一」？')
    expect(text()).toContain('連對 5')
    button('繼續這個').click()
    await nextTick()
    tile(nouns[5].japanese[0]).click()
    tile(nouns[5].chinese).click()
    await vi.advanceTimersByTimeAsync(300)
    button('再一輪').click()
    await nextTick()
    for (const n of nouns.slice(0, 5)) {
      tile(n.japanese[0]).click()
      tile(n.chinese).click()
      await nextTick()
    }
    expect(text()).not.toContain('要不要挑戰')
    // match has no easier mode: two misses offer nothing
    tile(nouns[5].japanese[0]).click()
    tile(nouns[0].chinese).click()
    tile(nouns[5].japanese[0]).click()
    tile(nouns[0].chinese).click()
    await nextTick()
    expect(document.querySelector('.game-nudge')).toBeNull()
    vi.useRealTimers()
  })

  it('conj: two misses offer the quiz, and the switch replaces the route', async () => {
    const verb = word({ id: 'taberu', japanese: ['食べる'], kana: ['たべる'], chinese: '吃', partOfSpeech: ['動詞'], verbClass: 'ichidan' })
    const { router, writes } = await open('/practice/conj', [verb])
    button('看答案').click()
    await nextTick()
    button('下一題').click()
    await nextTick()
    button('看答案').click()
    await nextTick()
    expect(text()).toContain('連錯兩題，放慢一點沒關係。也可以先換成「四選一」暖身。')
    button('換成四選一').click()
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe('/practice/quiz'))
    // the router keeps the page: the new mode gets a fresh round of its own
    await vi.waitFor(() => expect(document.querySelector('.g-option')).not.toBeNull())
    expect(document.querySelector('.ttl')?.textContent).toBe('四選一')
    expect(document.querySelector('.game-nudge')).toBeNull()
    document.querySelector<HTMLButtonElement>('.g-option')!.click()
    await nextTick()
    const stats = (await writes()).filter((o) => o.kind === 'setMeta' && o.key === 'practiceStats').at(-1) as { value: Record<string, { modes: Record<string, { n: number }> }> }
    expect(Object.values(stats.value)[0].modes).toMatchObject({ conj: { n: 2 }, quiz: { n: 1 } })
  })

  it('order: answers count in the day and the statistics but touch no card', async () => {
    const { writes } = await open('/practice/order')
    for (let i = 0; i < 5; i++) {
      while (document.querySelector('.g-row.bank .g-tile')) {
        document.querySelector<HTMLButtonElement>('.g-row.bank .g-tile')!.click()
        await nextTick()
      }
      button('確認').click()
      await nextTick()
      button('下一題').click()
      await nextTick()
    }
    await settle()
    expect(text()).toContain('本輪結果')
    expect(text()).not.toContain('之後會隔幾天再複習')
    const ops = await writes()
    expect(ops.some((o) => o.kind === 'putCard')).toBe(false)
    expect(ops.filter((o) => o.kind === 'putDay').at(-1)).toMatchObject({ items: 5 })
    const stats = ops.filter((o) => o.kind === 'setMeta' && o.key === 'practiceStats').at(-1) as { value: Record<string, { modes: Record<string, { n: number }> }> }
    expect(Object.values(stats.value)[0].modes.order.n).toBe(5)
    const plan = ops.filter((o) => o.kind === 'setMeta' && o.key === 'plan').at(-1) as { value: { done: string[] } }
    expect(plan.value.done).toEqual(['order'])
  })

  it('instant: letting the countdown run out counts the item wrong', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    const ex = (ja: string) => [{ japanese: ja, chinese: '中文句子' }]
    const words = nouns.map((n, i) => ({ ...n, examples: ex('あいうえおかきくけこさしす' + i) }))
    const { writes } = await open('/practice/instant', words)
    expect(text()).toContain('8 秒內開口，想不到的字可以用中文帶過')
    await vi.advanceTimersByTimeAsync(8100)
    expect(text()).toContain('時間到，這題不計分，還是可以說說看')
    const ops = await writes()
    expect(ops.filter((o) => o.kind === 'putDay').at(-1)).toMatchObject({ items: 1, right: 0 })
    vi.useRealTimers()
  })

  it('spot: a generated round plays through and records each choice', async () => {
    const item = (i: number) => ({
      tokens: ['私', 'は', '学校', 'に', '勉強します。'], wrong: 3, wrong_token: 'に', fix: 'で',
      zh: '我在學校讀書' + i, why: '場所用で', kind: 'particle', reading: 'わたし',
    })
    const { writes } = await open('/practice/spot', nouns)
    const chat = vi.fn(async () => JSON.stringify({ items: [item(1), item(2), item(3)] }))
    const invoke = native.fake.invoke.bind(native.fake)
    native.fake.invoke = (command, args) => (command === 'chat_complete' ? chat() : invoke(command, args))
    button('再試一次')?.click()
    await vi.waitFor(() => expect(text()).toContain('我在學校讀書1'))
    for (const key of ['4', '1', '4']) {
      window.dispatchEvent(new KeyboardEvent('keydown', { key, cancelable: true }))
      await nextTick()
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', cancelable: true }))
      await nextTick()
    }
    await vi.waitFor(() => expect(text()).toContain('2 / 3'))
    expect(text()).toContain('正確率 67%')
    expect(text()).not.toContain('之後會隔幾天再複習')
    expect((await writes()).filter((o) => o.kind === 'putDay').at(-1)).toMatchObject({ items: 3, right: 2 })
  })

  it('leaving while a drill is being made drops the late reply and records nothing', async () => {
    let answer: (text: string) => void = () => {}
    native.fake = new FakeNative()
    const { router, writes } = await open('/practice/reg', nouns)
    const invoke = native.fake.invoke.bind(native.fake)
    native.fake.invoke = (command, args) =>
      command === 'chat_complete' ? new Promise((r) => (answer = r as (t: string) => void)) : invoke(command, args)
    button('再試一次')?.click()
    await nextTick()
    await router.push('/practice')
    answer(JSON.stringify({ items: [] }))
    await settle()
    expect((await writes()).some((o) => o.kind === 'putDay')).toBe(false)
  })

  it('a mode without a game says so', async () => {
    await open('/practice/talk')
    expect(text()).toContain('這個練習還沒實作')
  })
})
