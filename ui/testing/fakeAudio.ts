// A stand-in for the page's audio element: what play() does is scripted per
// source, and a test moves the clock of playback and ends it by hand.

/** "start" plays, "hang" never starts (until paused), a name rejects with that DOM exception. */
export type PlayScript = 'start' | 'hang' | { reject: string }

export class FakeAudio extends EventTarget {
  static created: FakeAudio[] = []
  static script: (src: string) => PlayScript = () => 'start'

  src: string
  /** the source it was made for, kept when the page removes it */
  readonly source: string
  playbackRate = 1
  preservesPitch = false
  currentTime = 0
  duration = NaN
  paused = true
  loads = 0
  private pending: ((e: DOMException) => void) | null = null

  constructor(src = '') {
    super()
    this.src = src
    this.source = src
    FakeAudio.created.push(this)
  }

  static reset(): void {
    FakeAudio.created = []
    FakeAudio.script = () => 'start'
  }

  /** Elements whose source starts with `prefix`, in the order they were made. */
  static made(prefix: string): FakeAudio[] {
    return FakeAudio.created.filter((a) => a.source.startsWith(prefix))
  }

  play(): Promise<void> {
    const script = FakeAudio.script(this.src)
    if (script === 'start') {
      this.paused = false
      return Promise.resolve()
    }
    if (script === 'hang') return new Promise((_, reject) => (this.pending = reject))
    return Promise.reject(new DOMException('refused', script.reject))
  }

  pause(): void {
    this.paused = true
    const reject = this.pending
    this.pending = null
    reject?.(new DOMException('The play() request was interrupted by a call to pause().', 'AbortError'))
  }

  load(): void {
    this.loads++
  }

  removeAttribute(name: string): void {
    if (name === 'src') this.src = ''
  }

  /** Moves playback to `at` seconds of `duration` and tells the listeners. */
  tick(at: number, duration = this.duration): void {
    this.currentTime = at
    this.duration = duration
    this.dispatchEvent(new Event('timeupdate'))
  }

  end(): void {
    this.paused = true
    this.dispatchEvent(new Event('ended'))
  }
}
