// A pausable countdown for the instant game.

export interface Countdown {
  /** milliseconds left */
  left(): number
  pause(): void
  resume(): void
  stop(): void
  readonly running: boolean
}

export function createCountdown(ms: number, onOut: () => void, now: () => number = () => performance.now()): Countdown {
  let remaining = ms
  let since = 0
  let timer: ReturnType<typeof setTimeout> | undefined
  let running = false
  const resume = () => {
    if (running || remaining <= 0) return
    running = true
    since = now()
    timer = setTimeout(() => {
      running = false
      remaining = 0
      onOut()
    }, remaining)
  }
  const pause = () => {
    if (!running) return
    clearTimeout(timer)
    running = false
    remaining = Math.max(0, remaining - (now() - since))
  }
  resume()
  return {
    left: () => (running ? Math.max(0, remaining - (now() - since)) : remaining),
    pause,
    resume,
    stop() {
      pause()
      remaining = 0
    },
    get running() {
      return running
    },
  }
}
