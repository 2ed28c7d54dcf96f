import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { word } from '../testing/wordFixture'
import { mount, type Mounted } from '../testing/mount'

const replies = vi.hoisted(() => ({ list: [] as unknown[] }))
vi.mock('../lib/ai', async (original) => ({
  ...(await original<typeof import('../lib/ai')>()),
  chatComplete: vi.fn(async () => {
    const next = replies.list.shift()
    if (next && typeof next === 'object' && 'reject' in next) throw (next as { reject: unknown }).reject
    return next
  }),
}))

import { useLexiconStore } from '../stores/lexicon'
import { useUiStore } from '../stores/ui'
import QuickAdd from './QuickAdd.vue'

const entry = (input: string, japanese: string, kana: string, chinese: string) => ({ input, japanese: [japanese], kana: [kana], chinese })

let w: Mounted | undefined
let added: string[][]
beforeEach(() => {
  replies.list = []
  added = []
})
afterEach(() => {
  w?.unmount()
  w = undefined
})

async function open(text: string) {
  const pinia = createPinia()
  setActivePinia(pinia)
  const lexicon = useLexiconStore()
  lexicon.words = [word({ id: 'neko', japanese: ['猫'], kana: ['ねこ'], chinese: '貓', level: 'N5' })]
  w = mount(QuickAdd, { props: { text, onAdded: (ids: string[]) => added.push(ids) }, plugins: [pinia] })
  return { lexicon, ui: useUiStore() }
}

const button = (text: string) => [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement

describe('QuickAdd', () => {
  it('runs at once, unticks duplicates and adds the ticked rows under one label', async () => {
    replies.list = [
      JSON.stringify({
        words: [
          entry('ねこ', '猫', 'ねこ', '貓'),
          entry('犬', '犬', 'いぬ', '狗'),
          entry('いぬ', '犬', 'いぬ', '狗'),
          entry('駅', '駅', 'えき', '車站'),
          entry('本', '本', 'ほん', '書'),
        ],
      }),
    ]
    const { lexicon, ui } = await open('ねこ、犬、いぬ、駅、本')
    await vi.waitFor(() => expect(document.querySelectorAll('.qa-row')).toHaveLength(5))
    const off = [...document.querySelectorAll('.qa-row')].map((r) => r.classList.contains('off'))
    expect(off).toEqual([true, false, true, false, false])
    expect(document.body.textContent).toContain('單字庫已經有了：猫・貓（N5）')
    expect(document.body.textContent).toContain('和上面的「犬」是同一個字')
    button('加入 3 個').click()
    await vi.waitFor(() => expect(added).toHaveLength(1))
    expect(lexicon.history[0].label).toBe('新增 3 個單字：犬、駅、本')
    expect(lexicon.words.map((x) => x.japanese[0])).toEqual(['犬', '駅', '本', '猫'])
    expect(ui.toast.msg).toBe('已加入 3 個單字，可在變更紀錄還原')
    expect(document.querySelector('.qa-in textarea')).not.toBeNull()
  })

  it('stays in input mode when nothing came back, and lists the inputs without an answer', async () => {
    replies.list = ['{"words":[]}']
    await open('打折')
    await vi.waitFor(() => expect(document.querySelector('.qa-err')?.textContent).toBe('AI 沒有填出任何單字，換個寫法再試一次。'))
    replies.list = [JSON.stringify({ words: [entry('映画館', '映画館', 'えいがかん', '電影院')] }), { reject: '連線逾時' }]
    const area = document.querySelector('.qa-in textarea') as HTMLTextAreaElement
    area.value = '映画館\n' + Array.from({ length: 8 }, (_, i) => 'w' + i).join('\n')
    area.dispatchEvent(new Event('input'))
    await nextTick()
    button('填寫 9 個').click()
    await vi.waitFor(() => expect(document.querySelectorAll('.qa-row')).toHaveLength(1))
    expect(document.querySelector('.qa-err')?.textContent).toBe('連線逾時')
    expect(document.querySelector('.qa-miss')?.textContent?.trim()).toBe('沒有填好：w0、w1、w2、w3、w4、w5、w6、w7再試一次')
  })
})
