import { describe, expect, it } from 'vitest'
import { statusFixture } from '../testing/configStatus'
import {
  canList,
  carefulModelFor,
  credentialsChanged,
  emptyTextForm,
  emptyVoiceForm,
  fillForms,
  hasKey,
  modelChoices,
  probeText,
  probesFor,
  textChanged,
  textPatch,
  textStatus,
  voiceChanged,
  voicePatch,
  type CarefulForm,
  type TextForm,
  type VoiceForm,
} from './settingsForm'

const status = statusFixture({ carefulProvider: '', carefulModel: '' })

function forms(s = status) {
  const voice = emptyVoiceForm()
  const text = emptyTextForm()
  const careful: CarefulForm = { provider: '', model: '' }
  fillForms(s, voice, text, careful)
  return { voice, text, careful }
}

describe('voice form', () => {
  it.each<[string, Partial<VoiceForm>, object]>([
    ['nothing touched', {}, {}],
    ['blank keys', { aiKey: '  ', key: '\u3000' }, {}],
    ['a typed key, sent as typed', { aiKey: ' AIza-1 ' }, { aiStudioKey: ' AIza-1 ' }],
    ['another provider with a project', { provider: 'vertex', key: 'k', project: ' p-1 ' }, { voiceProvider: 'vertex', vertexApiKey: 'k', vertexProject: 'p-1' }],
    ['an emptied speech model', { model: '' }, { ttsModel: '' }],
    ['a model with spaces around it only', { stt: ' gemini-3.8-flash ' }, {}],
  ])('%s', (_name, edit, patch) => {
    const { voice } = forms()
    Object.assign(voice, edit)
    expect(voicePatch(voice, status)).toEqual(patch)
    expect(voiceChanged(voice, status)).toBe(Object.keys(patch).length > 0)
  })

  it('is never changed without a status', () => {
    expect(voiceChanged({ ...emptyVoiceForm(), aiKey: 'x' }, null)).toBe(false)
  })
})

describe('text form', () => {
  it.each<[string, Partial<TextForm>, CarefulForm, object]>([
    ['nothing touched', {}, { provider: '', model: '' }, {}],
    ['blank keys', { key: ' ', orKey: '', clKey: '  ' }, { provider: '', model: '' }, {}],
    ['a key and another provider', { provider: 'openrouter', orKey: 'sk-or-1' }, { provider: '', model: '' }, { openrouterKey: 'sk-or-1', chatProvider: 'openrouter' }],
    ['an emptied model', { orModel: '' }, { provider: '', model: '' }, { openrouterModel: '' }],
    ['a careful provider', {}, { provider: 'claude', model: 'claude-sonnet-5-5' }, { carefulProvider: 'claude', carefulModel: 'claude-sonnet-5-5' }],
  ])('%s', (_name, edit, careful, patch) => {
    const { text } = forms()
    Object.assign(text, edit)
    expect(textPatch(text, careful, status)).toEqual(patch)
    expect(textChanged(text, careful, status)).toBe(Object.keys(patch).length > 0)
  })

  it('"same as talk" again sends empty texts for both careful fields', () => {
    const s = statusFixture({ carefulProvider: 'claude', carefulModel: 'claude-sonnet-5-5' })
    const { text, careful } = forms(s)
    expect(textChanged(text, careful, s)).toBe(false)
    careful.provider = ''
    careful.model = carefulModelFor('', text)
    expect(textPatch(text, careful, s)).toEqual({ carefulProvider: '', carefulModel: '' })
  })

  it('a careful model matters only while a careful provider is chosen', () => {
    const s = statusFixture({ carefulProvider: 'openrouter', carefulModel: 'a/b' })
    const { text, careful } = forms(s)
    careful.model = ' a/b '
    expect(textChanged(text, careful, s)).toBe(false)
    careful.model = 'c/d'
    expect(textPatch(text, careful, s)).toEqual({ carefulProvider: 'openrouter', carefulModel: 'c/d' })
  })

  it.each([
    [{ commandCodeKey: 'x' }, true],
    [{ chatProvider: 'claude' }, true],
    [{ carefulProvider: '' }, true],
    [{ openrouterModel: 'm' }, false],
    [{}, false],
  ])('credentials changed in %j: %s', (patch, want) => expect(credentialsChanged(patch)).toBe(want))
})

describe('keys, lists and models', () => {
  it.each([
    ['commandcode', {}, {}, false],
    ['commandcode', { commandCodeKeySet: true }, {}, true],
    ['commandcode', {}, { key: 'typed' }, true],
    ['openrouter', {}, { orKey: ' ' }, false],
    ['claude', {}, { clKey: 'sk-ant-x' }, true],
    ['gemini', { voiceReady: true }, {}, true],
    ['gemini', {}, {}, false],
  ])('hasKey(%s) with %j and typed %j is %s', (p, over, typed, want) => {
    expect(hasKey(p, { ...emptyTextForm(), ...typed }, statusFixture(over))).toBe(want)
  })

  it.each([
    ['gemini', { voiceReady: true, voiceProvider: 'aistudio' }, true],
    ['gemini', { voiceReady: true, voiceProvider: 'vertex' }, false],
    ['openrouter', { openrouterKeySet: true }, true],
    ['claude', {}, false],
  ])('canList(%s) with %j is %s', (p, over, want) => expect(canList(p, statusFixture(over))).toBe(want))

  it('the careful model follows the chosen provider', () => {
    const text = { ...emptyTextForm(), model: 'cc/m', orModel: 'or/m', gemini: 'g' }
    expect(['claude', 'commandcode', 'openrouter', 'gemini', ''].map((p) => carefulModelFor(p, text))).toEqual([
      'claude-sonnet-5-5',
      'cc/m',
      'or/m',
      'g',
      '',
    ])
  })

  it('model choices put the current one first without blanks or repeats', () => {
    expect(modelChoices('b', ['a', 'b', ''])).toEqual(['b', 'a'])
    expect(modelChoices('', undefined)).toEqual([])
  })
})

describe('connection test and status line', () => {
  it('probes once, or twice with a careful provider', () => {
    expect(probesFor({ provider: '', model: '' })).toEqual([{ label: '測試結果', careful: false }])
    expect(probesFor({ provider: 'claude', model: '' })).toEqual([
      { label: '對話', careful: false },
      { label: '批改', careful: true },
    ])
    expect(probeText(1234, '  こんにちは。\n')).toBe('1.2 秒回覆：こんにちは。')
  })

  it.each([
    [{ chatReady: true, carefulReady: true, carefulProvider: 'claude' }, 'Command Code、Claude・已設定', true],
    [{ chatReady: true, carefulReady: false }, '批改未設定', false],
    [{}, '未設定', false],
  ])('status line for %j', (over, text, ok) => expect(textStatus(statusFixture(over))).toEqual({ text, ok }))
})
