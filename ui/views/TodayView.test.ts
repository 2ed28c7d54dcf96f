import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { localDate } from '../lib/dates'
import type { ReviewCard } from '../lib/srs'
import { useLexiconStore } from '../stores/lexicon'
import { useMascotStore } from '../stores/mascot'
import { useProgressStore } from '../stores/progress'
import { useStudyStore } from '../stores/study'
import { openPage, seedStores, type PageData } from '../testing/pageStores'
import type { Mounted } from '../testing/mount'
import { word } from '../testing/wordFixture'

let page: Mounted | undefined
afterEach(() => {
  page?.unmount()
  page = undefined
  localStorage.clear()
})

const today = localDate()
const due: ReviewCard = { due: '2000-01-01', interval: 1, ease: 2.5, reps: 1, lapses: 0, last: '' }
const words = (n: number) =>
  Array.from({ length: n }, (_, i) => word({ id: 'w' + i, japanese: ['字' + i], kana: ['じ' + i], chinese: '字' }))
const dueCards = (n: number) => Object.fromEntries(Array.from({ length: n }, (_, i) => ['w' + i, { ...due }]))

async function open(data: PageData = {}) {
  const pinia = seedStores(data)
  const opened = await openPage('/', pinia)
  page = opened.page
  await vi.waitFor(() => expect(document.querySelector('.plan-row')).not.toBeNull())
  await nextTick()
  return { study: useStudyStore(), progress: useProgressStore(), lexicon: useLexiconStore(), router: opened.router }
}

const text = (sel: string) => document.querySelector(sel)?.textContent?.trim() ?? ''
const rowKeys = () => [...document.querySelectorAll<HTMLElement>('.plan-row')].map((r) => r.dataset.key)

describe('TodayView', () => {
  it('fixes the first visit’s two picks once and keeps them when the suggestions change', async () => {
    const { study, progress } = await open({ words: words(4) })
    expect(study.todayPicks).toEqual(['cloze', 'listen'])
    expect(rowKeys()).toEqual(['review', 'cloze', 'listen', 'talk'])
    expect(text('.plan-row[data-key="cloze"] .pr-desc')).toBe('推薦・N5 單字熟悉以上的只有 0%')
    await vi.waitFor(() => expect(JSON.parse(localStorage.getItem('tv.devdb.v1') ?? '{}').meta?.plan?.picks).toEqual(['cloze', 'listen']))
    // cloze practised now: it is no longer suggested, but it stays in today's plan
    progress.practice = { [today]: { modes: { cloze: { n: 8, ok: 8 } }, levels: {}, last: { cloze: Date.now() } } }
    await nextTick()
    expect(study.todayPicks).toEqual(['cloze', 'listen'])
    expect(text('.plan-row[data-key="cloze"] .pr-desc')).toBe('在語境裡選字')
  })

  it('without any suggestion the picks are order and match', async () => {
    const keys = ['quiz', 'kana', 'match', 'listen', 'order', 'cloze', 'dict', 'conj', 'shadow', 'instant', 'mini', 'redo', 'reg', 'spot', 'make', 'drama']
    const last = Object.fromEntries(keys.map((k) => [k, Date.now() - 3_600_000]))
    const { study } = await open({ practice: { [today]: { modes: {}, levels: {}, last } } })
    expect(study.todayPicks).toEqual(['order', 'match'])
    expect(text('.plan-row[data-key="order"] .pr-title')).toBe('重組句子')
  })

  it.each([
    [3, 1],
    [5, 2],
    [20, 5],
    [40, 5],
  ])('%i due words make a %i-minute review row', async (n, minutes) => {
    await open({ words: words(n), cards: dueCards(n) })
    expect(text('.plan-row[data-key="review"] .pr-title')).toBe('到期複習')
    expect(text('.plan-row[data-key="review"] .pr-desc')).toBe(`${n} 個字到期・依記憶曲線排程`)
    expect(text('.plan-row[data-key="review"] .pr-min')).toBe(`${minutes} 分鐘`)
  })

  it('with a long lexicon shows placeholders, never an empty plan or due list, until the count is in', async () => {
    const n = 12_000
    page = (await openPage('/', seedStores({ words: words(n), cards: dueCards(n) }))).page
    await nextTick()
    expect(document.querySelectorAll('.today .skel').length).toBeGreaterThan(0)
    expect([text('.due-empty'), document.querySelector('.plan-row')]).toEqual(['', null])
    await vi.waitFor(() => expect(text('.due .sec-h .r')).toBe(`${n} 個`), { timeout: 20_000 })
    expect(document.querySelectorAll('.due-row')).toHaveLength(10)
    expect(text('.plan-row[data-key="review"] .pr-desc')).toBe(`${n} 個字到期・依記憶曲線排程`)
    expect(document.querySelector('.today .skel')).toBeNull()
  })

  it('lists ten of eleven due words, skips a deleted one, and links to all of them', async () => {
    const { router } = await open({ words: words(11), cards: { ...dueCards(11), gone: { ...due } } })
    expect(document.querySelectorAll('.due-row')).toHaveLength(10)
    expect(text('.due .sec-h .r')).toBe('11 個')
    expect(text('.review-go')).toBe('開始複習全部 11 個')
    expect(text('.stat:nth-child(2) .v')).toBe('11')
    ;(document.querySelector('.review-go') as HTMLElement).click()
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe('/practice/quiz?review=1'))
  })

  it('without due words offers new words and a two-minute row', async () => {
    await open({ level: 'N3' })
    expect(text('.plan-row[data-key="review"] .pr-desc')).toBe('N3・四選一 8 題')
    expect(text('.plan-row[data-key="review"] .pr-min')).toBe('2 分鐘')
    expect(text('.due-empty .empty-note')).toBe('今天沒有到期的字。答錯的字隔天回來，答對的字隔幾天再出現。')
  })

  it('counts only plan rows as done; with every row done the plan is complete', async () => {
    const { study } = await open({ days: { [today]: { items: 0, right: 0, talks: 0 } } })
    expect(text('.page .lead')).toBe('今天的課表還剩大約 14 分鐘。練習一下，就開始累積連續天數。')
    study.markDone('drama') // a game outside the plan
    await nextTick()
    expect(text('.plan .sec-h .r')).toBe('0 / 4 完成')
    study.markDone('review')
    study.markDone('talk')
    await nextTick()
    expect(text('.plan .sec-h .r')).toBe('2 / 4 完成')
    expect((document.querySelector('.plan .progress > div') as HTMLElement).style.width).toBe('50%')
    expect(document.querySelector('.t-mascot .mascot')?.classList.contains('m-wave')).toBe(true)
    for (const key of study.todayPicks ?? []) study.markDone(key)
    await nextTick()
    expect(text('.page .lead')).toBe('今天的課表完成了。')
    expect(document.querySelectorAll('.plan-row.done')).toHaveLength(4)
    // a new figure that starts dancing
    expect(document.querySelector('.t-mascot .mascot')?.classList.contains('m-dance')).toBe(true)
  })

  it('tells the mascot the streak, the due words, the plan and the latest corrections', async () => {
    await open({
      words: words(2), cards: dueCards(2),
      corrections: [{ said: '駅に行く', better: '駅へ行く', at: 2 }],
    })
    const context = useMascotStore().page!()
    expect(context.seeing).toBe('今日課表')
    expect(context.facts.split('\n')).toEqual([
      'Streak: 0 days. Words due for review today: 2, for example 字0（字）、字1（字）.',
      "Today's plan: 到期複習（about 1 min）, 例句填空（about 3 min）, 聽音辨字（about 3 min）, 情境對話（about 6 min）.",
      "The learner's latest corrected sentences (said → better): 駅に行く → 駅へ行く",
    ])
    expect(context.asks).toEqual(['今天先練什麼好？', '我最近常錯在哪裡？', '教我一句今天用得到的日文'])
  })

  it('talks of the streak to come, and shows the current scenario with its targets', async () => {
    const yesterday = new Date()
    yesterday.setDate(yesterday.getDate() - 1)
    await open({
      days: { [localDate(yesterday)]: { items: 4, right: 3, talks: 0 } },
      scenario: { id: 's1', title: 'カフェで注文', targets: ['注文', 'コーヒー'] } as never,
    })
    expect(text('.page .lead')).toBe('今天的課表還剩大約 14 分鐘。今天練習一下，連續天數就會變成 2 天。')
    expect(text('.plan-row[data-key="talk"] .pr-title')).toBe('カフェで注文')
    expect(document.querySelector('.plan-row[data-key="talk"] .pr-title')?.getAttribute('lang')).toBe('ja')
    expect(text('.plan-row[data-key="talk"] .pr-desc')).toBe('對話・目標字 注文、コーヒー')
  })
})
