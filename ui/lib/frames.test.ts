import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextFrame } from './frames'

describe('nextFrame', () => {
  let frames: FrameRequestCallback[]
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    frames = []
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb))
    vi.stubGlobal('cancelAnimationFrame', () => {})
  })
  afterEach(() => {
    vi.useRealTimers()
    vi.unstubAllGlobals()
  })

  it('runs once, at the frame or after the fallback time, whichever comes first', () => {
    const atFrame = vi.fn()
    nextFrame(atFrame)
    frames[0](0)
    vi.advanceTimersByTime(100)
    expect(atFrame).toHaveBeenCalledTimes(1)

    const noFrame = vi.fn()
    nextFrame(noFrame)
    vi.advanceTimersByTime(49)
    expect(noFrame).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    frames[1](0)
    expect(noFrame).toHaveBeenCalledTimes(1)
  })

  it('a cancel keeps it from running at all', () => {
    const fn = vi.fn()
    nextFrame(fn)()
    frames[0](0)
    vi.advanceTimersByTime(100)
    expect(fn).not.toHaveBeenCalled()
  })
})
