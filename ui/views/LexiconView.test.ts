import { createPinia, setActivePinia } from 'pinia'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, nextTick } from 'vue'
import { RouterView, createMemoryHistory } from 'vue-router'
import { createAppRouter } from '../router'
import { useLexiconStore } from '../stores/lexicon'
import { useMascotStore } from '../stores/mascot'
import { useUiStore } from '../stores/ui'
import { mount, type Mounted } from '../testing/mount'
import { word } from '../testing/wordFixture'

const Host = defineComponent(() => () => [h('header', { id: 'toolbar' }), h(RouterView), h('aside', { id: 'inspector' })])

let w: Mounted | undefined
afterEach(() => {
  w?.unmount()
  w = undefined
})

const words = [
  word({ id: 'neko', japanese: ['猫'], kana: ['ねこ'], reading: ['neko'], chinese: '貓', examples: [{ japanese: '猫だ', chinese: '是貓' }] }),
  word({ id: 'eki', japanese: ['駅'], kana: ['えき'], reading: ['eki'], chinese: '車站', level: 'N4' }),
  word({ id: 'iku', japanese: ['行く'], kana: ['いく'], reading: ['iku'], chinese: '去', partOfSpeech: ['動詞'], examples: [{ japanese: '行く', chinese: '去' }] }),
]

async function open(path: string) {
  const pinia = createPinia()
  setActivePinia(pinia)
  const lexicon = useLexiconStore()
  lexicon.words = words.map((x) => ({ ...x }))
  lexicon.status = 'ready'
  const router = createAppRouter(createMemoryHistory())
  await router.push(path)
  w = mount(Host, { plugins: [pinia, router] })
  await router.isReady()
  await vi.waitFor(() => expect(document.querySelector('.lx-body')).not.toBeNull())
  await nextTick()
  return { lexicon, ui: useUiStore(), el: document.body }
}

// The inspector's panels load their code on first use, which takes a while
// on a busy machine.
const panel = { timeout: 20_000 }

const rowIds = () => [...document.querySelectorAll('.lx-body .lx-row b')].map((b) => b.textContent)
const button = (text: string) =>
  [...document.querySelectorAll('button')].find((b) => b.textContent?.trim() === text) as HTMLButtonElement

describe('LexiconView', () => {
  it('sets the list filter from the route', async () => {
    await open('/lexicon?filter=verb')
    expect(rowIds()).toEqual(['行く'])
  })

  it('a selection from the route clears the filters that would hide it', async () => {
    await open('/lexicon?select=eki&filter=verb')
    expect(rowIds()).toEqual(['猫', '駅', '行く'])
    expect(document.querySelector('.lx-row.sel b')?.textContent).toBe('駅')
    await vi.waitFor(() => expect(document.querySelector('.ed-w b')?.textContent).toBe('駅'), panel)
  })

  it('moves the selection with the arrow keys, clamped at the ends', async () => {
    await open('/lexicon?select=eki')
    const press = (key: string) => window.dispatchEvent(new KeyboardEvent('keydown', { key, cancelable: true }))
    press('ArrowDown')
    press('ArrowDown')
    await nextTick()
    expect(document.querySelector('.lx-row.sel b')?.textContent).toBe('行く')
  })

  it('refuses a blank written form and saves nothing', async () => {
    const { lexicon, ui } = await open('/lexicon')
    button('新增').click()
    await vi.waitFor(() => expect(button('手動填寫')).toBeTruthy(), panel)
    button('手動填寫').click()
    await vi.waitFor(() => expect(button('儲存')).toBeTruthy(), panel)
    button('儲存').click()
    await nextTick()
    expect(ui.toast.msg).toBe('單字不能空白')
    expect(lexicon.words).toHaveLength(3)
    expect(document.activeElement).toBe(document.querySelector('.ed-body input'))
  })

  it('opens quick add with a handed-over text', async () => {
    const { ui } = await open('/lexicon')
    ui.pendingAdd = '打折'
    await nextTick()
    await nextTick()
    expect(ui.pendingAdd).toBe('')
    await vi.waitFor(() => expect(document.querySelector('.qa-h')?.textContent).toContain('新增單字'), panel)
  })

  it.each([
    [async () => ({ added: 3, updated: 2, kept: 1, deduped: 0 }), '同步完成：新增 3、更新 2、保留你的修改 1、合併重複 0', 'check'],
    [async () => Promise.reject('請先登入 oskerra 帳號'), '同步失敗：請先登入 oskerra 帳號', 'alert'],
  ])('reports the sync', async (sync, msg, icon) => {
    const { lexicon, ui } = await open('/lexicon')
    lexicon.syncFromServer = vi.fn(sync) as never
    button('同步').click()
    await nextTick()
    button('開始同步').click()
    await vi.waitFor(() => expect(ui.toast).toMatchObject({ msg, icon }))
  })

  it('tells the mascot about the list, or about the selected entry', async () => {
    await open('/lexicon')
    const mascot = useMascotStore()
    expect(mascot.page!()).toEqual({
      seeing: '單字庫',
      facts: 'The word list, 3 entries. No word is selected.',
      asks: ['怎麼背單字比較有效？', '單字庫可以怎麼用？'],
    })
    w!.unmount()
    w = undefined
    expect(mascot.page).toBeNull()

    await open('/lexicon?select=neko')
    const ctx = useMascotStore().page!()
    expect(ctx.seeing).toBe('單字「猫」')
    expect(JSON.parse(ctx.facts.replace('The selected entry: ', ''))).toEqual({
      japanese: ['猫'], kana: ['ねこ'], chinese: '貓', level: 'N5', partOfSpeech: [], verbClass: null,
      examples: [{ japanese: '猫だ', chinese: '是貓' }],
    })
    expect(ctx.asks).toEqual(['「猫」怎麼用？', '和意思相近的字差在哪？', '有什麼好記的方法？'])
  })
})
