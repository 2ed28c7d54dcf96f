import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { FakeFw } from '../testing/fakeFw'
import { statusFixture } from '../testing/configStatus'
import { mount, type Mounted } from '../testing/mount'
import { ccFixture, orFixture, row } from '../testing/usageFixtures'
import { configStatus, type ConfigStatus } from '../lib/settings'
import UsagePanel from './UsagePanel.vue'

let fw: FakeFw
let view: Mounted | null = null

beforeEach(() => {
  fw = new FakeFw().install()
  fw.on('usage_local', () => [row('command-code', 'chat', 3), row('aistudio', 'tts', 2, { failed: 1, limited: 1 }), row('claude', 'chat', 1, { cost: 0.004, unpriced: 1 })])
  fw.on('cc_usage', () => ccFixture())
  fw.on('or_usage', () => orFixture())
})

afterEach(() => {
  view?.unmount()
  view = null
  delete window.__fw
})

async function show(status: ConfigStatus | null, compact = false) {
  configStatus.value = status
  const pinia = createPinia()
  setActivePinia(pinia)
  view = mount(UsagePanel, { props: { compact }, plugins: [pinia] })
  for (let i = 0; i < 10; i++) await Promise.resolve()
  await nextTick()
  return view.el
}

const sections = (el: HTMLElement) => [...el.querySelectorAll<HTMLElement>('[data-sec]')].map((s) => s.dataset.sec)
const sec = (el: HTMLElement, name: string) => el.querySelector<HTMLElement>(`[data-sec="${name}"]`)!

describe('UsagePanel', () => {
  it('without a status shows Command Code and the local section only', async () => {
    fw.on('config_status', () => {
      throw 'x'
    })
    const el = await show(null)
    expect(sections(el)).toEqual(['commandcode', 'local'])
  })

  it.each([
    [{ chatProvider: 'commandcode', carefulProvider: 'claude' }, ['commandcode', 'claude', 'local']],
    [{ chatProvider: 'openrouter', carefulProvider: 'gemini' }, ['openrouter', 'gemini', 'local']],
  ])('shows the sections of the providers in use (%j)', async (over, want) => {
    expect(sections(await show(statusFixture(over)))).toEqual(want)
  })

  it('draws Command Code figures, a hot bar above 80 %, and the full footer', async () => {
    const el = await show(statusFixture())
    const cc = sec(el, 'commandcode')
    expect(cc.querySelector('.u-big')!.textContent).toBe('$5.50本月剩餘額度')
    const bars = [...cc.querySelectorAll<HTMLElement>('.u-track > div')]
    expect(bars.map((b) => [b.style.width, b.classList.contains('hot')])).toEqual([['20%', false], ['90%', true]])
    expect(cc.querySelector('.u-bar-h')!.textContent).toBe('5 小時上限$1.00 / $5.00')
    expect(cc.querySelector('.u-foot')!.textContent).toBe('本期 42 次呼叫・123.5K token・花費 $1.25')
    expect(cc.querySelector('.u-side')!.textContent).toMatch(/^Pro・1\/1[56] 續約$/)
  })

  it('compact footers count today and drop explanations', async () => {
    const el = await show(statusFixture({ carefulProvider: 'claude' }), true)
    expect(el.querySelector('.usage')!.classList.contains('compact')).toBe(true)
    expect(sec(el, 'commandcode').querySelector('.u-foot')!.textContent).toBe('今天這台電腦呼叫 3 次')
    expect(sec(el, 'claude').querySelector('.u-foot')!.textContent).toBe('今天 $<0.01・1 次・本月有 1 次的模型沒有單價，沒算進去')
    expect(sec(el, 'local').textContent).toContain('今天的語音呼叫')
    expect(sec(el, 'local').querySelector('.u-foot')!.textContent).toBe('本月 2 次・30 token・被限流 1 次')
  })

  it('an OpenRouter key without a limit shows the month spent', async () => {
    fw.on('or_usage', () => orFixture({ limit: null, remaining: null }))
    const el = await show(statusFixture({ chatProvider: 'openrouter' }))
    const or = sec(el, 'openrouter')
    expect(or.querySelector('.u-side')!.textContent).toBe('金鑰沒有設上限')
    expect(or.querySelector('.u-big')!.textContent).toBe('$2.50本月花費')
    expect(or.querySelector('.u-bar')).toBeNull()
  })

  it('a wrong-shaped quota becomes an error line', async () => {
    fw.on('cc_usage', () => 'nonsense')
    const el = await show(statusFixture())
    expect(sec(el, 'commandcode').querySelector('.u-err')!.textContent).toBe('用量資料無法處理，請再試一次')
  })

  it('a ledger failure shows its sentence in the local section', async () => {
    fw.on('usage_local', () => {
      throw '用量紀錄尚未開啟'
    })
    const el = await show(statusFixture())
    expect(sec(el, 'local').querySelector('.u-err')!.textContent).toBe('用量紀錄尚未開啟')
    expect(sec(el, 'commandcode').querySelector('.skel')).not.toBeNull()
  })

  it('the full local table lists voice and the text providers in use, with failures in the footer', async () => {
    const el = await show(statusFixture())
    const rows = [...sec(el, 'local').querySelectorAll('tbody tr')].map((r) => r.textContent)
    expect(rows).toEqual([
      '語音合成 Gemini2 次2 次30',
      '語音轉文字 Gemini0 次0 次0',
      'AI 文字 Command Code3 次3 次45',
      'AI 文字 Claude1 次1 次15',
    ])
    expect(sec(el, 'local').querySelector('.u-foot')!.textContent).toMatch(/^本月 Gemini 語音失敗 1 次，其中 1 次是 429（Google 那邊忙碌，稍後重試即可）。 Gemini 的呼叫包含/)
  })

  it('outside the app shows only the note', async () => {
    delete window.__fw
    const el = await show(null)
    expect(el.textContent).toBe('用量只在桌面 app 裡顯示。')
    expect(fw.calls).toEqual([])
  })
})
