// Work that belongs to the next frame. A webview that draws no frames (a
// window under a virtual display, without a compositor's frame clock) never
// runs animation-frame callbacks: a timer stands in after a while.
const FALLBACK_MS = 50

/** Runs `fn` at the next frame, or after 50 ms when no frame comes; answers a cancel. */
export function nextFrame(fn: () => void): () => void {
  let done = false
  const run = () => {
    if (done) return
    done = true
    cancelAnimationFrame(frame)
    clearTimeout(timer)
    fn()
  }
  const frame = requestAnimationFrame(run)
  const timer = setTimeout(run, FALLBACK_MS)
  return () => {
    done = true
    cancelAnimationFrame(frame)
    clearTimeout(timer)
  }
}
