import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import type { ServerWord } from '../lib/onlineList'
import { fakeApp } from '../testing/fakeApp'
import { type FakeCloud, fakeCloud } from '../testing/fakeCloud'
import { type Mounted, mount } from '../testing/mount'

const reloads = vi.hoisted(() => ({ n: 0 }))
vi.mock('../lib/page', () => ({ reloadPage: () => void reloads.n++ }))

// Generous bound on waits: the machine running the suite may be busy.
const waitFor = <T>(fn: () => T) => vi.waitFor(fn, { timeout: 15_000, interval: 20 })

function server(id: string): ServerWord {
  return {
    _id: id, revision: 1, level: 'N5', levels: ['N5'], meanings: [id + '的意思'], readings: ['よみ'], romaji: ['yomi'],
    pos: ['noun'], posRaw: ['名詞'], verbClass: null, categories: ['日常'], related: [], suruVerb: null, suruNoun: null, examples: [],
  }
}

const admin = { name: '管理員', email: 'admin@example.com', isAdmin: true }
const learner = { name: '小林', email: 'kobayashi@example.com', isAdmin: false }

let m: Mounted | undefined

async function page(cloud: FakeCloud, component: 'AccountLogin' | 'AccountSync', { inApp = true } = {}) {
  localStorage.clear()
  const app = fakeApp()
  app.handle = cloud.handle
  await app.seed([{ kind: 'setMeta', key: 'dictSchema', value: 2 }, { kind: 'putWords', words: [] }])
  vi.resetModules()
  if (inApp) (window as unknown as { __fw: unknown }).__fw = { invoke: (c: string, a?: Record<string, unknown>) => app.invoke(c, a) }
  const { createPinia } = await import('pinia')
  const pinia = createPinia()
  const Component =
    component === 'AccountLogin' ? (await import('./AccountLogin.vue')).default : (await import('./AccountSync.vue')).default
  m = mount(Component, { plugins: [pinia] })
  const { useUiStore } = await import('../stores/ui')
  const { useAccountStore } = await import('../stores/account')
  const { useLexiconStore } = await import('../stores/lexicon')
  return { el: m.el, ui: useUiStore(pinia), account: useAccountStore(pinia), lexicon: useLexiconStore(pinia), app }
}

// Layout whitespace between elements is not part of what is read.
const text = (el: Element) => el.textContent?.replace(/\s+/g, '') ?? ''
const button = (label: string) =>
  [...document.querySelectorAll('button')].find((b) => text(b).startsWith(label.replace(/\s+/g, ''))) as HTMLButtonElement | undefined

beforeEach(() => {
  reloads.n = 0
})
afterEach(() => {
  m?.unmount()
  m = undefined
  delete (window as unknown as { __fw?: unknown }).__fw
})

describe('AccountLogin', () => {
  it('asks for the app outside it', async () => {
    const { el } = await page(fakeCloud(), 'AccountLogin', { inApp: false })
    expect(text(el)).toBe('帳號需要在app裡登入。')
  })

  it('signs in through the browser, can cancel, and shows who is signed in', async () => {
    const cloud = fakeCloud()
    cloud.loginAs = admin
    let open = () => {}
    cloud.loginGate = new Promise<void>((r) => (open = r))
    const { el, ui } = await page(cloud, 'AccountLogin')
    expect(text(el)).toContain('換一台電腦也接得上')
    button('用 oskerra 帳號登入')!.click()
    await nextTick()
    expect(text(el)).toContain('請在瀏覽器完成登入⋯')
    button('取消')!.click()
    await waitFor(() => expect(cloud.cancelled).toBe(1))
    open()
    await waitFor(() => expect(text(el)).toContain('管理員'))
    expect(text(el)).toContain('admin@example.com')
    expect(el.querySelector('.pill.ok')?.textContent).toBe('管理者')
    expect(ui.toast.msg).toBe('已登入 管理員')
    button('登出')!.click()
    await waitFor(() => expect(button('用 oskerra 帳號登入')).toBeTruthy())
  })

  it('shows a failed sign-in below the button', async () => {
    const cloud = fakeCloud()
    const { el, app } = await page(cloud, 'AccountLogin')
    app.handle = (c, a) => (c === 'account_login' ? Promise.reject('登入逾時') : cloud.handle(c, a))
    button('用 oskerra 帳號登入')!.click()
    await waitFor(() => expect(el.querySelector('.acct-error')?.textContent).toBe('登入逾時'))
  })
})

describe('AccountSync', () => {
  it('keeps the cloud save for signed-in learners and hides the upload from non-administrators', async () => {
    const cloud = fakeCloud([server('犬')])
    const { el, account } = await page(cloud, 'AccountSync')
    await waitFor(() => expect(account.checking).toBe(false))
    expect(button('同步存檔')!.disabled).toBe(true)
    expect(text(el)).toContain('登入後才能使用')
    expect(text(el)).toContain('還沒上傳')
    account.user = learner
    await nextTick()
    expect(button('同步存檔')!.disabled).toBe(false)
    expect(button('上傳覆蓋線上…')).toBeUndefined()
    account.user = admin
    await nextTick()
    expect(button('上傳覆蓋線上…')).toBeTruthy()
  })

  it('reloads after a save that changed something, and says so when it did not', async () => {
    const cloud = fakeCloud()
    cloud.user = learner
    const { el, ui } = await page(cloud, 'AccountSync')
    await waitFor(() => expect(button('同步存檔')!.disabled).toBe(false))
    button('同步存檔')!.click()
    await waitFor(() => expect(ui.toast.msg).toBe('存檔已上傳'))
    expect(reloads.n).toBe(0)
    expect(text(el)).toContain('最後同步')

    cloud.save = { revision: cloud.save.revision, data: { version: 1, days: { '2026-01-01': { items: 2, right: 1, talks: 0 } } } }
    button('同步存檔')!.click()
    await waitFor(() => expect(ui.toast.msg).toBe('存檔已合併並上傳，正在重新載入'))
    expect(reloads.n).toBe(1)

    cloud.can('PUT /tavelo/save/', { status: 413 })
    button('同步存檔')!.click()
    await waitFor(() => expect(ui.toast).toMatchObject({ msg: '存檔同步失敗：存檔太大，超過 5 MB 的上限', icon: 'alert' }))
  })

  it('syncs the word list and walks an administrator through the upload dialog', async () => {
    const cloud = fakeCloud([server('犬'), server('猫')])
    cloud.user = admin
    const { el, ui, lexicon } = await page(cloud, 'AccountSync')
    await waitFor(() => expect(button('上傳覆蓋線上…')).toBeTruthy())
    button('同步到本機')!.click()
    await waitFor(() => expect(ui.toast.msg).toBe('單字庫已同步'))
    expect(text(el)).toContain('本機2筆')
    expect(text(el)).toContain('這次：新增2、更新0、保留你的修改0、合併重複0、線上已移除0')

    await lexicon.saveWord('犬', { chinese: '狗' })
    await lexicon.saveWord(null, { japanese: ['猫'], kana: ['ねこ'], chinese: '貓', partOfSpeech: ['名詞'] })
    button('上傳覆蓋線上…')!.click()
    await waitFor(() => expect(document.querySelector('.modal')).toBeTruthy())
    const dialog = document.querySelector('.modal')!
    expect(text(dialog)).toContain('用這台電腦的單字覆蓋線上？')
    expect(text(dialog)).toContain('0新增1修改0刪除')
    expect(text(dialog)).toContain('這1筆不會上傳，先修正：猫：線上已有這個拼法，先同步到本機合併')

    // Another administrator takes 犬 first; the stale revision gets its one retry.
    cloud.words[0].revision = 5
    button('上傳 1 筆')!.click()
    await waitFor(() => expect(document.querySelector('.modal')).toBeNull())
    expect(ui.toast.msg).toBe('已上傳 1 筆')
    expect(cloud.words.find((w) => w._id === '犬')?.meanings).toEqual(['狗'])
  })

  it('lists the words a non-administrator could not upload', async () => {
    const cloud = fakeCloud([server('犬')])
    cloud.user = learner
    cloud.loginAs = learner
    const { el, ui, lexicon, account } = await page(cloud, 'AccountSync')
    await waitFor(() => expect(account.user).toEqual(learner))
    // The button is hidden; the server still checks the role.
    account.user = { ...learner, isAdmin: true }
    await nextTick()
    await lexicon.load()
    await lexicon.syncFromServer()
    await lexicon.saveWord('犬', { chinese: '狗' })
    button('上傳覆蓋線上…')!.click()
    await waitFor(() => expect(button('上傳 1 筆')).toBeTruthy())
    button('上傳 1 筆')!.click()
    await waitFor(() => expect(ui.toast).toMatchObject({ msg: '上傳完成，1 筆失敗', icon: 'alert' }))
    expect(text(el)).toContain('這些單字沒有上傳成功，本機仍標記為已修改：犬：這個帳號沒有管理者權限')
  })
})
