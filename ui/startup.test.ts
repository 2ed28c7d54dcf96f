import { createPinia, setActivePinia } from 'pinia'
import { effectScope, nextTick } from 'vue'
import { afterEach, describe, expect, it } from 'vitest'
import { lastSource, showSource } from './lib/speech'
import { configStatus } from './lib/settings'
import { statusFixture } from './testing/configStatus'
import { useUiStore } from './stores/ui'
import { announceSpeechSource } from './startup'

describe('the speech source toast', () => {
  const scope = effectScope()
  afterEach(() => {
    showSource.value = false
    configStatus.value = null
  })

  it('names the clip or the synthesis service of each playback while asked to', async () => {
    setActivePinia(createPinia())
    const ui = useUiStore()
    scope.run(() => announceSpeechSource({ ui }))
    const play = async (source: 'file' | 'ai') => {
      lastSource.value = { source, n: lastSource.value.n + 1 }
      await nextTick()
      return [ui.toast.msg, ui.toast.icon, ui.toast.n]
    }
    expect(await play('file')).toEqual(['', 'check', 0])
    showSource.value = true
    expect(await play('file')).toEqual(['預錄音檔（R2）', 'volume', 1])
    expect(await play('ai')).toEqual(['AI 即時合成（AI Studio）', 'spark', 2])
    configStatus.value = statusFixture({ voiceProvider: 'vertex' })
    expect(await play('ai')).toEqual(['AI 即時合成（Vertex）', 'spark', 3])
    scope.stop()
  })
})
