// Work that follows a large change (a loaded lexicon, its checks, the due
// count) runs here in short slices between other work, one job at a time, the
// most wanted first, so a frame never waits long for it.
const sliceMs = 8

/** A pass over this many items or fewer is short enough to make at once. */
export const passAtOnce = 10_000

/** Who goes first: the index the due count needs, what the start page shows, then the rest. */
export const sliceRanks = { index: 0, dueCount: 1, vocab: 2, checks: 3, grouping: 4, verbs: 5 } as const

interface Job {
  steps: Iterator<void, void, void>
  rank: number
  current: () => boolean
  done: () => void
}

const jobs: Job[] = []
let scheduled = false

function slice(): void {
  scheduled = false
  const end = performance.now() + sliceMs
  while (jobs.length && performance.now() < end) {
    let best = 0
    for (let i = 1; i < jobs.length; i++) if (jobs[i].rank < jobs[best].rank) best = i
    const job = jobs[best]
    if (!job.current()) {
      jobs.splice(best, 1)
      continue
    }
    let finished = false
    do finished = !!job.steps.next().done
    while (!finished && performance.now() < end)
    if (finished) {
      jobs.splice(best, 1)
      job.done()
    }
  }
  if (jobs.length) schedule()
}

function schedule(): void {
  if (scheduled) return
  scheduled = true
  setTimeout(slice, 0)
}

/**
 * Runs the steps in slices while `current` holds, lower ranks first, and
 * calls `done` after the last. The caller may finish the steps itself.
 */
export function inSlices(steps: Iterator<void, void, void>, rank: number, current: () => boolean, done: () => void): void {
  jobs.push({ steps, rank, current, done })
  schedule()
}
