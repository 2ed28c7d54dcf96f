import { afterEach, describe, expect, it, vi } from 'vitest'
import { deferred, FakeFw } from '../testing/fakeFw'
import {
  createRecorder,
  lastSttModel,
  MIC_PERMISSION_MESSAGE,
  STT_APP_ONLY,
  transcribeTake,
  WRONG_TAKE,
  type RecorderTake,
} from './stt'

const WAV = new Uint8Array([0x52, 0x49, 0x46, 0x46, 1, 2, 3, 4]).buffer

/** The fake bridge, with every unlisten it handed out counted. */
function app(permission = 'granted', prompt = true) {
  const fw = new FakeFw().install()
  fw.on('mic_permission', () => permission)
    .on('request_mic', () => prompt)
    .on('start_recording', () => {
      // the level listener must be in place before the native recorder runs
      listeningAtStart = fw.listening('mic-level')
      return null
    })
    .on('stop_recording', () => WAV)
    .on('cancel_recording', () => null)
  let listeningAtStart = -1
  const unlistens = { n: 0 }
  const listen = window.__fw!.listen
  window.__fw!.listen = async (event, handler) => {
    const off = await listen(event, handler)
    return () => {
      unlistens.n++
      off()
    }
  }
  return { fw, unlistens, listeningAtStart: () => listeningAtStart }
}

const rejection = (p: Promise<unknown>) =>
  p.then(
    () => 'resolved',
    (e: unknown) => (e instanceof Error ? e.message : e),
  )

afterEach(() => {
  delete window.__fw
  lastSttModel.value = null
  vi.unstubAllGlobals()
})

describe('app recorder', () => {
  it.each([
    ['granted', true, ['mic_permission', 'start_recording'], 'resolved'],
    ['unknown', true, ['mic_permission', 'request_mic', 'start_recording'], 'resolved'],
    ['unknown', false, ['mic_permission', 'request_mic'], MIC_PERMISSION_MESSAGE],
    ['denied', true, ['mic_permission'], MIC_PERMISSION_MESSAGE],
  ])('permission %s (prompt accepted: %s) invokes %j', async (permission, prompt, commands, outcome) => {
    const { fw, listeningAtStart } = app(permission, prompt)
    const rec = createRecorder(() => {})
    expect(await rejection(rec.start())).toBe(outcome)
    expect(fw.calls.map((c) => c.command)).toEqual(commands)
    if (outcome === 'resolved') expect(listeningAtStart()).toBe(1)
    else expect(fw.listening('mic-level')).toBe(0)
  })

  it('passes levels on while recording and stops listening once at the stop', async () => {
    const { fw, unlistens } = app()
    const levels: number[] = []
    const rec = createRecorder((v) => levels.push(v))
    await rec.start()
    fw.fire('mic-level', 0.25)
    fw.fire('mic-level', 1)
    const take = await rec.stop()
    fw.fire('mic-level', 0.5)
    expect(levels).toEqual([0.25, 1])
    expect(take.audio).toBe(WAV)
    expect(take.mimeType).toBe('audio/wav')
    expect(take.durationMs).toBeGreaterThanOrEqual(0)
    expect([fw.listening('mic-level'), unlistens.n]).toEqual([0, 1])
  })

  it('a failed start rejects the start and the stop alike and unlistens exactly once', async () => {
    const { fw, unlistens } = app()
    fw.on('start_recording', () => {
      throw 'already recording'
    })
    const rec = createRecorder(() => {})
    expect(await rejection(rec.start())).toBe('already recording')
    expect(await rejection(rec.stop())).toBe('already recording')
    await rec.cancel()
    expect(fw.count('stop_recording')).toBe(0)
    expect([fw.listening('mic-level'), unlistens.n]).toEqual([0, 1])
  })

  it('a stop right after the start waits for the start to finish', async () => {
    const { fw } = app()
    const started = deferred()
    fw.on('start_recording', () => started.promise)
    const rec = createRecorder(() => {})
    const starting = rec.start()
    const stopping = rec.stop()
    await vi.waitFor(() => expect(fw.count('start_recording')).toBe(1))
    expect(fw.count('stop_recording')).toBe(0)
    started.resolve(null)
    await starting
    expect((await stopping).audio).toBe(WAV)
  })

  it('a stop without a start asks the native recorder, which refuses', async () => {
    const { fw } = app()
    fw.on('stop_recording', () => {
      throw 'not recording'
    })
    expect(await rejection(createRecorder(() => {}).stop())).toBe('not recording')
    expect(fw.calls.map((c) => c.command)).toEqual(['stop_recording'])
  })

  it('a stop passes the native refusal on unchanged', async () => {
    const { fw } = app()
    fw.on('stop_recording', () => {
      throw '錄音太短：點一下麥克風開始說話'
    })
    const rec = createRecorder(() => {})
    await rec.start()
    expect(await rejection(rec.stop())).toBe('錄音太短：點一下麥克風開始說話')
    expect(fw.listening('mic-level')).toBe(0)
  })

  it('cancel never fails and stops listening', async () => {
    const { fw, unlistens } = app()
    fw.on('cancel_recording', () => {
      throw 'poisoned lock: another task failed inside'
    })
    const rec = createRecorder(() => {})
    await rec.start()
    await expect(rec.cancel()).resolves.toBeUndefined()
    expect([fw.count('cancel_recording'), fw.listening('mic-level'), unlistens.n]).toEqual([1, 0, 1])
  })
})

describe('transcribeTake', () => {
  const take = (mimeType = 'audio/wav'): RecorderTake => ({ audio: WAV, mimeType, durationMs: 1200 })

  it('outside the app refuses before anything else', async () => {
    expect(await rejection(transcribeTake(take('audio/webm')))).toBe(STT_APP_ONLY)
  })

  it('refuses a take that is not WAV without calling the native side', async () => {
    const { fw } = app()
    expect(await rejection(transcribeTake(take('audio/webm')))).toBe(WRONG_TAKE)
    expect(fw.calls).toEqual([])
  })

  it.each([
    ['', ''],
    ['駅はどこ？ 我想去車站', '%E9%A7%85%E3%81%AF%E3%81%A9%E3%81%93%EF%BC%9F%20%E6%88%91%E6%83%B3%E5%8E%BB%E8%BB%8A%E7%AB%99'],
    ['a&b=c/d?', 'a%26b%3Dc%2Fd%3F'],
    ['🍣', '%F0%9F%8D%A3'],
    // a character cut in half would make the encoder throw
    ['x\uD83C', 'x%EF%BF%BD'],
  ])('sends the raw take with the context %j as %j', async (context, header) => {
    const { fw } = app()
    fw.on('stt_transcribe', () => ({
      segments: [
        { lang: 'ja', text: '駅はどこ' },
        { lang: 'zh', text: '我想去' },
      ],
      model: 'gemini-3.1-flash-lite',
      backup: false,
    }))
    expect(await transcribeTake(take(), context)).toEqual([
      ['ja', '駅はどこ'],
      ['zh', '我想去'],
    ])
    const call = fw.calls[0]
    expect(call.command).toBe('stt_transcribe')
    expect(call.args).toBeInstanceOf(Uint8Array)
    expect([...(call.args as unknown as Uint8Array)]).toEqual([...new Uint8Array(WAV)])
    expect(call.options).toEqual({ headers: { 'x-stt-context': header } })
  })

  it('no segments answers an empty list and still notes the model', async () => {
    const { fw } = app()
    fw.on('stt_transcribe', () => ({ segments: [], model: 'gemini-3.8-flash', backup: true }))
    expect(await transcribeTake(take())).toEqual([])
    expect(lastSttModel.value).toEqual({ model: 'gemini-3.8-flash', backup: true })
  })

  it('a failed transcription leaves the last model alone', async () => {
    const { fw } = app()
    lastSttModel.value = { model: 'm', backup: false }
    fw.on('stt_transcribe', () => {
      throw 'AI Studio 轉寫失敗（HTTP 503）'
    })
    expect(await rejection(transcribeTake(take()))).toBe('AI Studio 轉寫失敗（HTTP 503）')
    expect(lastSttModel.value).toEqual({ model: 'm', backup: false })
  })
})

describe('browser recorder', () => {
  /** Media devices, an analyser that reads `samples`, and a media recorder. */
  function browser(samples: number[], mimeType = '') {
    const tracks = [{ stop: vi.fn() }]
    const frames: FrameRequestCallback[] = []
    const closed = vi.fn(() => Promise.resolve())
    vi.stubGlobal('navigator', {
      mediaDevices: { getUserMedia: vi.fn(async () => ({ getTracks: () => tracks })) },
    })
    vi.stubGlobal(
      'AudioContext',
      class {
        createAnalyser() {
          return {
            fftSize: samples.length,
            getByteTimeDomainData: (out: Uint8Array) => out.set(samples),
          }
        }
        createMediaStreamSource() {
          return { connect: () => {} }
        }
        close = closed
      },
    )
    vi.stubGlobal('requestAnimationFrame', (f: FrameRequestCallback) => frames.push(f))
    vi.stubGlobal('cancelAnimationFrame', () => {})
    class FakeMediaRecorder {
      state = 'inactive'
      mimeType = mimeType
      ondataavailable: ((e: { data: Blob }) => void) | null = null
      onstop: (() => void) | null = null
      start() {
        this.state = 'recording'
      }
      stop() {
        this.state = 'inactive'
        this.ondataavailable?.({ data: new Blob([new Uint8Array([1, 2, 3])]) })
        this.onstop?.()
      }
    }
    vi.stubGlobal('MediaRecorder', FakeMediaRecorder)
    return { tracks, frames, closed }
  }

  it('meters the largest swing from silence and gives the take in the recorder type', async () => {
    const { frames, tracks, closed } = browser([128, 150, 96, 128], 'audio/ogg')
    const levels: number[] = []
    const rec = createRecorder((v) => levels.push(v))
    await rec.start()
    frames.shift()!(0)
    const take = await rec.stop()
    expect(levels).toEqual([32 / 64])
    expect(take.mimeType).toBe('audio/ogg')
    expect([...new Uint8Array(take.audio)]).toEqual([1, 2, 3])
    expect([tracks[0].stop.mock.calls.length, closed.mock.calls.length]).toEqual([1, 1])
    await expect(transcribeTake(take)).rejects.toThrow(STT_APP_ONLY)
  })

  it('caps the level at 1, names a take webm without a type, and refuses a second stop', async () => {
    const { frames } = browser([0, 255])
    const levels: number[] = []
    const rec = createRecorder((v) => levels.push(v))
    await rec.start()
    frames.shift()!(0)
    expect(levels).toEqual([1])
    expect((await rec.stop()).mimeType).toBe('audio/webm')
    expect(await rejection(rec.stop())).toBe('not recording')
  })

  it('a stop without a start is refused and a cancel releases the microphone', async () => {
    const { tracks } = browser([128])
    const rec = createRecorder(() => {})
    expect(await rejection(rec.stop())).toBe('not recording')
    await rec.start()
    await rec.cancel()
    expect(tracks[0].stop).toHaveBeenCalledTimes(1)
  })
})
