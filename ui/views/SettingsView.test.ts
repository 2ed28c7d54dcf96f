import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { FakeFw } from '../testing/fakeFw'
import { scriptChat, type ChatScript } from '../testing/fakeChat'
import { statusFixture } from '../testing/configStatus'
import { mount, type Mounted } from '../testing/mount'
import { configStatus, type ConfigStatus } from '../lib/settings'
import { refreshVoiceStatus, voiceStatus } from '../lib/speech'
import { useMascotStore } from '../stores/mascot'
import { useUiStore } from '../stores/ui'
import SettingsView from './SettingsView.vue'

let fw: FakeFw
let chat: ChatScript
let view: Mounted | null = null
let current: ConfigStatus

beforeEach(() => {
  configStatus.value = null
  voiceStatus.value = 'unknown'
  document.body.innerHTML = '<div id="toolbar"></div>'
  fw = new FakeFw().install()
  chat = scriptChat(fw, [{ match: '挨拶', reply: ' こんにちは。 ' }])
  current = statusFixture()
  fw.on('config_status', () => current)
  fw.on('usage_local', () => [])
  fw.on('cc_usage', () => {
    throw '尚未設定 Command Code 金鑰'
  })
  fw.on('or_usage', () => {
    throw '尚未設定 OpenRouter 金鑰'
  })
  fw.on('chat_models', () => ['m/1', 'm/2'])
})

afterEach(() => {
  vi.useRealTimers()
  view?.unmount()
  view = null
  delete window.__fw
})

async function settle() {
  for (let i = 0; i < 20; i++) await Promise.resolve()
  await nextTick()
}

async function open() {
  const pinia = createPinia()
  setActivePinia(pinia)
  // the shell asks at start; the page reads the answer
  await refreshVoiceStatus()
  view = mount(SettingsView, { plugins: [pinia] })
  await settle()
  const el = view.el
  const $ = <T extends Element = HTMLElement>(sel: string) => el.querySelector(sel) as T
  const card = (name: string) => $(`[data-card="${name}"]`)
  const type = async (sel: string, value: string) => {
    const input = $<HTMLInputElement | HTMLSelectElement>(sel)
    input.value = value
    input.dispatchEvent(new Event(input.tagName === 'SELECT' ? 'change' : 'input'))
    await nextTick()
  }
  const click = async (b: Element) => {
    ;(b as HTMLButtonElement).click()
    await settle()
  }
  const button = (cardName: string, label: string) =>
    [...card(cardName).querySelectorAll('button')].find((b) => b.textContent!.trim().endsWith(label))!
  return { el, $, card, type, click, button, ui: useUiStore() }
}

const saves = () => fw.calls.filter((c) => c.command === 'config_save').map((c) => c.args.patch)

describe('SettingsView', () => {
  it('with no keys shows 未設定, disabled buttons and 貼上 placeholders', async () => {
    const { card, button, $ } = await open()
    expect(card('voice').querySelector('.sec-h .r')!.textContent!.trim()).toBe('未設定')
    expect(card('text').querySelector('.sec-h .r')!.textContent!.trim()).toBe('未設定')
    expect((button('text', '測試連線') as HTMLButtonElement).disabled).toBe(true)
    expect((button('text', '取得清單') as HTMLButtonElement).disabled).toBe(true)
    expect($<HTMLInputElement>('#ai-key').placeholder).toBe('貼上 AI Studio API 金鑰')
    expect($<HTMLInputElement>('#cc-key').placeholder).toBe('貼上 Command Code API 金鑰')
    expect($<HTMLInputElement>('#ai-key').value).toBe('')
    expect(fw.count('chat_models')).toBe(0)
    expect(document.querySelector('#toolbar .ttl')!.textContent).toBe('設定與診斷')
  })

  it('a refused key is toasted and no model list is fetched', async () => {
    fw.on('config_save', () => {
      throw 'Command Code 金鑰含有不允許的字元'
    })
    const { type, click, button, $, ui } = await open()
    await type('#cc-key', 'bad key')
    await click(button('text', '取得清單'))
    expect(saves()).toEqual([{ commandCodeKey: 'bad key' }])
    expect(ui.toast).toMatchObject({ msg: 'Command Code 金鑰含有不允許的字元', icon: 'alert' })
    expect(fw.count('chat_models')).toBe(0)
    expect($<HTMLInputElement>('#cc-key').value).toBe('bad key')
  })

  it('a saved key clears the field, fetches the models and reloads usage', async () => {
    fw.on('config_save', (a) => (current = statusFixture({ ...(a.patch as object), commandCodeKeySet: true, chatReady: true, carefulReady: true, commandCodeKey: undefined } as Partial<ConfigStatus>)))
    const { type, click, $, ui, card } = await open()
    await type('#cc-key', 'cc-123')
    await click($('[data-card="text"] button[type="submit"]'))
    expect(ui.toast.msg).toBe('AI 文字設定已儲存（Command Code）')
    expect($<HTMLInputElement>('#cc-key').value).toBe('')
    expect(fw.calls.filter((c) => c.command === 'chat_models').map((c) => c.args)).toEqual([{ provider: 'commandcode' }])
    expect(fw.count('usage_local')).toBeGreaterThanOrEqual(2)
    expect([...$<HTMLSelectElement>('#cc-model').options].map((o) => o.value)).toEqual(['deepseek/deepseek-v4.1-flash', 'm/1', 'm/2'])
    expect(card('text').querySelector('.sec-h .r')!.textContent!.trim()).toBe('Command Code・已設定')
  })

  it('choosing Claude as careful fills its model and shows the careful key', async () => {
    const { type, $ } = await open()
    await type('#careful-provider', 'claude')
    expect($<HTMLInputElement>('#careful-model').value).toBe('claude-sonnet-5-5')
    expect($<HTMLInputElement>('#careful-key').placeholder).toBe('貼上 Claude API 金鑰')
    await type('#careful-key', 'sk-ant-1')
    await type('#careful-provider', '')
    expect($('#careful-key')).toBeNull()
  })

  it('the connection test saves first, then probes talk and judging', async () => {
    current = statusFixture({ commandCodeKeySet: true, claudeKeySet: true, chatReady: true, carefulReady: true, carefulProvider: 'claude', carefulModel: 'claude-sonnet-5-5' })
    fw.on('config_save', (a) => (current = { ...current, ...(a.patch as object) }))
    chat.queue.push(' こんにちは。 ', { fail: 'Claude 回覆 HTTP 401：金鑰不對' })
    const { type, click, button, card } = await open()
    await type('#careful-model', 'claude-haiku-5')
    await click(button('text', '測試連線'))
    await settle()
    expect(saves()).toEqual([{ carefulProvider: 'claude', carefulModel: 'claude-haiku-5' }])
    const probe = { messages: [{ role: 'user', content: '日本語で短い挨拶を一文だけ返してください。' }], json: false, temperature: 0.3, maxTokens: 80, reasoning: 'off' }
    expect(chat.sent).toEqual([
      { ...probe, careful: false },
      { ...probe, careful: true },
    ])
    const rows = [...card('text').querySelectorAll('.test-row')].map((r) => r.textContent)
    expect(rows[0]).toMatch(/^對話\d+\.\d 秒回覆：こんにちは。$/)
    expect(rows[1]).toBe('批改Claude 回覆 HTTP 401：金鑰不對')
  })

  it('saving the voice form with a changed text provider reloads usage', async () => {
    fw.on('config_save', () => (current = statusFixture({ aiStudioKeySet: true, voiceReady: true, chatProvider: 'gemini', chatReady: true, carefulReady: true })))
    const { type, click, $, ui, card } = await open()
    const before = fw.count('usage_local')
    await type('#ai-key', 'AIza-1')
    await type('#tts-model', '')
    await click($('[data-card="voice"] button[type="submit"]'))
    expect(saves()).toEqual([{ aiStudioKey: 'AIza-1', ttsModel: '' }])
    expect(ui.toast.msg).toBe('語音設定已儲存（AI Studio）')
    expect($<HTMLInputElement>('#ai-key').value).toBe('')
    expect($<HTMLInputElement>('#tts-model').value).toBe('gemini-3.8-flash-tts')
    expect(fw.count('usage_local')).toBe(before + 2)
    expect(card('voice').querySelector('.sec-h .r')!.textContent!.trim()).toBe('已設定')
  })

  describe('microphone test', () => {
    const wav = () => new Uint8Array([...'RIFF'].map((c) => c.charCodeAt(0)).concat(Array(2044).fill(0))).buffer

    beforeEach(() => {
      fw.on('mic_permission', () => 'granted')
      fw.on('start_recording', () => null)
      fw.on('stop_recording', wav)
      fw.on('cancel_recording', () => null)
      fw.on('stt_transcribe', () => ({ segments: [{ lang: 'ja', text: 'こんにちは' }], model: 'gemini-3.8-flash', backup: false }))
    })

    it.each([
      ['a loud take is transcribed at once', 0.3, 1],
      ['a quiet take shows the no-sound row and is not sent', 0.01, 0],
    ])('%s', async (_name, level, sent) => {
      const { click, button, card } = await open()
      vi.useFakeTimers({ toFake: ['setTimeout'] })
      await click(button('mic', '錄 3 秒'))
      expect(button('mic', '錄音中（3 秒）')).toBeTruthy()
      fw.fire('mic-level', level)
      await vi.advanceTimersByTimeAsync(3000)
      await settle()
      expect(fw.count('stt_transcribe')).toBe(sent)
      const rows = (name: string) => card('mic').querySelector(`[data-row="${name}"]`)?.textContent ?? null
      expect(rows('take')).toMatch(new RegExp(`^結果\\d+\\.\\d 秒・2 KB・audio/wav・最大音量 ${Math.round(level * 100)}%播放錄音$`))
      if (sent) {
        expect(rows('heard')).toMatch(/^轉寫jaこんにちは（\d+\.\d 秒）再轉寫$/)
        expect(rows('quiet')).toBeNull()
      } else {
        expect(rows('heard')).toBeNull()
        expect(rows('quiet')).toBe('沒有收到聲音。請到「設定 > 音效 > 輸入」確認麥克風已開啟、音量沒有關掉。')
      }
    })

    it('a failed start shows its message in the error row', async () => {
      fw.on('start_recording', () => {
        throw '找不到麥克風'
      })
      const { click, button, card } = await open()
      await click(button('mic', '錄 3 秒'))
      expect(card('mic').querySelector('[data-row="error"]')!.textContent).toBe('錯誤找不到麥克風')
      expect(fw.listening('mic-level')).toBe(0)
    })
  })

  it('picks a mascot, which waves for a moment, and switches it and its flight', async () => {
    localStorage.removeItem('tv.mascot')
    const { card, click } = await open()
    const mascot = useMascotStore()
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    const picks = () => [...card('mascot').querySelectorAll<HTMLElement>('.ms-pick button')]
    expect(picks().map((b) => b.textContent)).toEqual(['モモ小飛鼠', 'マメ豆柴', 'モチ小海豹', 'スイ小水獺', 'コト言霊', 'あうん狛犬'])
    expect(picks().map((b) => b.classList.contains('on'))).toEqual([true, false, false, false, false, false])
    expect(picks().every((b) => b.querySelector('svg.still'))).toBe(true)

    mascot.update({ on: false })
    await click(picks()[3])
    expect(mascot.prefs).toEqual({ who: 'sui', on: true, fly: true })
    expect(picks()[3].querySelector('svg')!.getAttribute('class')).toBe('mascot m-wave')
    expect(card('mascot').textContent).toContain('換頁時從畫面上跑過去')
    await vi.advanceTimersByTimeAsync(2600)
    expect(picks()[3].querySelector('svg')!.getAttribute('class')).toBe('mascot m-idle still')

    const [show, fly] = [...card('mascot').querySelectorAll<HTMLInputElement>('input[type="checkbox"]')]
    show.checked = false
    show.dispatchEvent(new Event('change'))
    await nextTick()
    expect(mascot.prefs.on).toBe(false)
    expect(fly.disabled).toBe(true)
    expect(card('mascot').querySelector('.ms-pick.off')).not.toBeNull()
    localStorage.removeItem('tv.mascot')
  })
})
