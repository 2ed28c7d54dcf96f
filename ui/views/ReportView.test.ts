import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { addDays, localDate } from '../lib/dates'
import { reviewFingerprint } from '../lib/recommend'
import { useProgressStore, type TalkReport } from '../stores/progress'
import { useStudyStore } from '../stores/study'
import { deferred, FakeFw } from '../testing/fakeFw'
import { scriptChat, type ChatScript } from '../testing/fakeChat'
import type { Mounted } from '../testing/mount'
import { openPage, seedStores, type PageData } from '../testing/pageStores'

let page: Mounted | undefined
let chat: ChatScript
let fw: FakeFw
beforeEach(() => {
  fw = new FakeFw().install()
  chat = scriptChat(fw)
})
afterEach(() => {
  page?.unmount()
  page = undefined
  delete window.__fw
  localStorage.clear()
})

const today = localDate()
const reply = (fields: Record<string, unknown> = {}) =>
  JSON.stringify({
    level: 'N4 前段', levelWhy: '正確率 70%', summary: '穩定進步中。', strengths: ['每天練習'],
    weaknesses: [{ text: '聽力偏弱', mode: 'listen' }, { text: '助詞', mode: 'fly' }], nextWeek: ['多聽'],
    mistakes: [{ type: '助詞', count: 'x', examples: [{ said: '駅に行く', better: '駅へ行く' }, { said: '', better: 'y' }] }],
    ...fields,
  })

async function open(data: PageData = {}) {
  const opened = await openPage('/report', seedStores(data))
  page = opened.page
  await vi.waitFor(() => expect(document.querySelector('.r-grid')).not.toBeNull())
  await nextTick()
  return { router: opened.router, study: useStudyStore(), progress: useProgressStore() }
}

const text = (sel: string) => document.querySelector(sel)?.textContent?.trim() ?? ''
const reviewButton = () => document.querySelector('.review-btn') as HTMLButtonElement
const days = { [today]: { items: 10, right: 7, talks: 1 } }

describe('ReportView AI review', () => {
  it('stores the review under the fingerprint taken before the call, at 0.4 and 1400 tokens, careful', async () => {
    const answer = deferred<string>()
    fw.on('chat_complete', (args) => {
      chat.sent.push(args)
      return answer.promise
    })
    const { study, progress } = await open({ days, corrections: [{ said: '駅に行く', better: '駅へ行く', at: 5 }] })
    expect(text('.rv-body')).toContain('按「產生評語」')
    expect(reviewButton().textContent).toContain('產生評語')
    const before = reviewFingerprint({ today, days: study.days, cards: {}, corrections: study.corrections, practice: {}, reports: [], words: [] })
    reviewButton().click()
    await nextTick()
    expect(reviewButton().textContent).toContain('評估中⋯')
    expect(reviewButton().disabled).toBe(true)
    expect(document.querySelectorAll('.rv-wait .skel')).toHaveLength(3)
    const sent = chat.sent[0] as { temperature: number; maxTokens: number; careful: boolean; messages: { content: string }[] }
    expect(sent).toMatchObject({ temperature: 0.4, maxTokens: 1400, careful: true, json: true })
    expect(sent.messages[1].content).toContain('Corrected sentences (said → better):\n- 駅に行く → 駅へ行く')
    study.recordAnswer('', true) // an answer while the review is written
    answer.resolve(reply())
    await vi.waitFor(() => expect(progress.review).not.toBeNull())
    expect(progress.review!.fp).toBe(before)
    await nextTick()
    // the answer came after: the review is not current and may be made again
    expect(reviewButton().disabled).toBe(false)
    expect(reviewButton().textContent).toContain('更新評語')
    expect(text('.age')).toBe('剛剛更新')
    expect(text('.rv-level')).toBe('N4 前段')
    expect(text('.rv-why')).toBe('推估依據：正確率 70%')
  })

  it('a current review disables the button with its note; weakness buttons only for practice modes', async () => {
    const base = { days }
    const fp = reviewFingerprint({ today, days, cards: {}, corrections: [], practice: {}, reports: [], words: [] })
    const { router } = await open({ ...base, review: { at: Date.now() - 3 * 3_600_000, fp, data: JSON.parse(reply()) } })
    expect(reviewButton().disabled).toBe(true)
    expect(reviewButton().title).toBe('資料沒有變動。練習或對話之後才能更新')
    expect(text('.rv-note')).toBe('紀錄沒有新的變動，練習或對話之後就能再更新。')
    expect(text('.age')).toBe('3 小時前更新')
    const weak = [...document.querySelectorAll('.rv-weak')]
    expect(weak.map((w) => w.querySelector('button')?.textContent ?? null)).toEqual(['練聽音辨字', null])
    expect(text('.mk-h')).toBe('助詞1 句')
    expect(document.querySelectorAll('.mk-group .mk-ex')).toHaveLength(1)
    ;(weak[0].querySelector('button') as HTMLElement).click()
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe('/practice/listen'))
  })

  it('an empty summary is asked twice, then shown as the error; the old review stays', async () => {
    const old = { at: Date.now() - 2 * 86_400_000, fp: 'old', data: JSON.parse(reply({ summary: '舊的評語' })) }
    chat.queue.push(reply({ summary: '' }), reply({ summary: ' ' }))
    const { progress } = await open({ days, review: old })
    expect(text('.age')).toBe('2 天前更新')
    reviewButton().click()
    await vi.waitFor(() => expect(text('.rv-error')).toBe('評估失敗：AI 回覆格式不對'))
    expect(chat.sent).toHaveLength(2)
    expect(chat.sent[1].temperature).toBe(0.3)
    expect(progress.review).toEqual(old)
    expect(text('.rv-summary')).toBe('舊的評語')
  })

  it('a stored review without a readable time or summary shows no age, and an unreadable one counts as none', async () => {
    await open({ days, review: { at: Number.NaN, fp: 'x', data: JSON.parse(reply()) } })
    expect(document.querySelector('.age')).toBeNull()
    expect(text('.rv-level')).toBe('N4 前段')
    page!.unmount()
    page = undefined
    await open({ days, review: { at: Date.now(), fp: 'x', data: { level: 'N3' } } })
    expect(reviewButton().textContent).toContain('產生評語')
    expect(document.querySelector('.rv-level')).toBeNull()
  })

  it('a failed command is shown once, without a retry', async () => {
    chat.queue.push({ fail: '尚未設定 AI 金鑰' })
    await open({ days })
    reviewButton().click()
    await vi.waitFor(() => expect(text('.rv-error')).toBe('評估失敗：尚未設定 AI 金鑰'))
    expect(chat.sent).toHaveLength(1)
  })
})

describe('ReportView numbers', () => {
  const report = (at: number, grammar: number, title = 't'): TalkReport => ({
    id: String(at), at, title, level: 'N5', turns: 5, zh: 10, avgSec: 8,
    scores: { task: 4, grammar, vocab: 3, register: 3 },
  })

  it('compares with the week before, and not at all for every day', async () => {
    const lastWeek = addDays(today, -7)
    await open({ days: { ...days, [lastWeek]: { items: 4, right: 1, talks: 1 } } })
    const lines = () => [...document.querySelectorAll('.ov-line')].map((l) => l.textContent)
    expect(text('.r-overview .sec-h')).toBe('本週總覽')
    expect(lines()).toEqual(['和上週一樣', '比上週多 6 題', '上週是 25%', '和上週一樣', '總共學了 2 天'])
    ;[...document.querySelectorAll<HTMLButtonElement>('#toolbar .seg button')].find((b) => b.textContent === '全部')!.click()
    await nextTick()
    expect(text('.r-overview .sec-h')).toBe('全部總覽')
    expect(lines()).toEqual(['', '', '', '', '總共學了 2 天'])
  })

  it('scores use the newest reports; the count follows the period', async () => {
    const now = Date.now()
    const reports = [report(now, 2), report(now - 1, 3), report(now - 2, 4), report(now - 40 * 86_400_000, 5)]
    await open({ reports })
    expect(text('[data-score="grammar"] .tk-mean b')).toBe('3.5')
    expect(text('.tk-nums .stat:first-child .v')).toBe('3場')
    expect(text('.tk-nums .stat:first-child .k')).toBe('本週評估的對話')
    expect(text('.tk-nums .stat:nth-child(2) .v')).toBe('10%')
  })

  it('lists residents who remember the learner, most met first, leaving out unknown ids', async () => {
    const memory = (meetings: number, lastAt: number, last = '') => ({ meetings, lastAt, name: '美玲', facts: [], last, promises: [] })
    await open({ memories: { iida: memory(2, 1), kawano: memory(2, 9, '聊了咖啡'), gone: memory(9, 9) } })
    const rows = [...document.querySelectorAll<HTMLElement>('.pp-row')]
    expect(rows.map((r) => r.dataset.id)).toEqual(['kawano', 'iida'])
    expect(text('.r-people .sec-h .r')).toBe('2 位記得你')
    expect(rows[0].querySelector('.pp-last')?.textContent).toBe('聊了咖啡')
  })

  it('shows a week without answers as a gap in the accuracy line', async () => {
    const monday = (weeksBack: number) => addDays(addDays(today, -((new Date().getDay() + 6) % 7)), -7 * weeksBack)
    await open({ days: { [monday(3)]: { items: 5, right: 5, talks: 0 } } })
    // one lone week between empty ones: a dot, no line
    expect(document.querySelectorAll('.r-practice .lc-line')).toHaveLength(0)
    expect(document.querySelectorAll('.r-practice .lc-dot')).toHaveLength(1)
  })
})
