import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import type { ReviewCard } from '../lib/srs'
import { useLexiconStore } from '../stores/lexicon'
import { useStudyStore } from '../stores/study'
import { useUiStore } from '../stores/ui'
import type { Mounted } from '../testing/mount'
import { openPage, seedStores, type PageData } from '../testing/pageStores'
import { word } from '../testing/wordFixture'

let page: Mounted | undefined
afterEach(() => {
  page?.unmount()
  page = undefined
  localStorage.clear()
})

async function open(data: PageData = {}) {
  const opened = await openPage('/practice', seedStores(data))
  page = opened.page
  await vi.waitFor(() => expect(document.querySelector('.mode')).not.toBeNull())
  await nextTick()
  return { router: opened.router, study: useStudyStore() }
}

const due: ReviewCard = { due: '2000-01-01', interval: 1, ease: 2.5, reps: 1, lapses: 0, last: '' }
const marked = () => [...document.querySelectorAll<HTMLElement>('.mode.rec')].map((m) => m.dataset.mode)
const mode = (key: string) => document.querySelector(`.mode[data-mode="${key}"]`) as HTMLElement

describe('PracticeView', () => {
  it('lists the four groups and marks at most three modes from different groups', async () => {
    await open()
    expect([...document.querySelectorAll('.mg-h')].map((h) => h.textContent)).toEqual(['認字與記憶', '聽力', '口說', '文法與產出'])
    expect(document.querySelectorAll('.mode')).toHaveLength(16)
    expect(marked()).toEqual(['quiz', 'listen', 'order'])
    expect(mode('listen').querySelector('.why')?.textContent).toBe('推薦還沒試過這個練習')
    expect(document.querySelector('#toolbar .sub')?.textContent).toBe('題目來自單字庫・0 字')
  })

  it('with due words the quiz carries the due reason and opens the review', async () => {
    const words = Array.from({ length: 5 }, (_, i) => word({ id: 'w' + i, japanese: ['字' + i], level: 'N4' }))
    const { router } = await open({ words, cards: Object.fromEntries(words.map((w) => [w.id, { ...due }])) })
    expect(mode('quiz').querySelector('.why')?.textContent).toBe('推薦5 個字今天到期，趁還記得先複習')
    mode('quiz').click()
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe('/practice/quiz?review=1'), { timeout: 15_000 })
  })

  it('a plain mode opens its game', async () => {
    const { router } = await open()
    mode('conj').click()
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe('/practice/conj'), { timeout: 15_000 })
  })

  it('switching the level recomputes the suggestions for it at once', async () => {
    const words = [word({ id: 'a', level: 'N3' }), word({ id: 'b', level: 'N3' })]
    const { study } = await open({ words })
    expect(marked()).not.toContain('cloze')
    ;[...document.querySelectorAll<HTMLButtonElement>('#toolbar .seg button')].find((b) => b.textContent === 'N3')!.click()
    await nextTick()
    expect(study.level).toBe('N3')
    expect(marked()).toContain('cloze')
    expect(mode('cloze').querySelector('.why')?.textContent).toBe('推薦N3 單字熟悉以上的只有 0%')
  })

  it('says when the lexicon is loading or failed, and shows the grid anyway', async () => {
    await open()
    const lexicon = useLexiconStore()
    lexicon.status = 'loading'
    await nextTick()
    expect(document.querySelector('#toolbar .sub')?.textContent).toBe('讀取單字庫⋯')
    expect(document.querySelectorAll('.mode')).toHaveLength(16)
    lexicon.status = 'error'
    await nextTick()
    expect(document.querySelector('#toolbar .sub')?.textContent).toBe('單字庫讀取失敗')
    expect(useUiStore().toast.n).toBe(0)
  })
})
