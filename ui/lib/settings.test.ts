import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { FakeFw } from '../testing/fakeFw'
import { statusFixture } from '../testing/configStatus'
import {
  configStatus,
  loadConfigStatus,
  providersInUse,
  saveConfig,
  voiceProviderLabel,
} from './settings'

let fw: FakeFw

beforeEach(() => {
  configStatus.value = null
  fw = new FakeFw().install()
})

afterEach(() => {
  delete window.__fw
})

describe('settings client', () => {
  it('names the voice provider, AI Studio before any status', async () => {
    expect(voiceProviderLabel.value).toBe('AI Studio')
    fw.on('config_status', () => statusFixture({ voiceProvider: 'vertex' }))
    expect(await loadConfigStatus()).toMatchObject({ voiceProvider: 'vertex' })
    expect(voiceProviderLabel.value).toBe('Vertex')
  })

  it('outside the app loads nothing and stays empty', async () => {
    delete window.__fw
    expect(await loadConfigStatus()).toBeNull()
    expect(configStatus.value).toBeNull()
  })

  it('a saved patch replaces the status; a rejected one leaves it', async () => {
    const first = statusFixture()
    configStatus.value = first
    fw.on('config_save', (a) => statusFixture({ chatProvider: (a.patch as { chatProvider: string }).chatProvider }))
    await saveConfig({ chatProvider: 'claude' })
    expect(fw.calls[0].args).toEqual({ patch: { chatProvider: 'claude' } })
    const saved = configStatus.value
    expect(saved?.chatProvider).toBe('claude')

    fw.on('config_save', () => {
      throw 'Command Code 金鑰含有不允許的字元'
    })
    await expect(saveConfig({ commandCodeKey: 'a b' })).rejects.toBe('Command Code 金鑰含有不允許的字元')
    expect(configStatus.value).toBe(saved)
  })

  it.each([
    ['no status', null, []],
    ['careful empty', { chatProvider: 'commandcode', carefulProvider: '' }, ['commandcode']],
    ['careful the same', { chatProvider: 'openrouter', carefulProvider: 'openrouter' }, ['openrouter']],
    ['careful another', { chatProvider: 'commandcode', carefulProvider: 'claude' }, ['commandcode', 'claude']],
  ])('providersInUse with %s', (_name, status, want) => {
    expect(providersInUse(status)).toEqual(want)
  })
})
