// Character diff between what the learner said (or typed) and the expected
// line. Japanese has no spaces, so the unit is the code point; short islands
// of agreement inside a change are folded into it, so the page shows one
// readable replacement instead of single-character confetti.

export type RunKind = 'same' | 'del' | 'ins'

export interface Run {
  kind: RunKind
  text: string
}

// The table holds (m + 1) × (n + 1) 16-bit cells: 8 MiB at this bound. Past it
// (a pasted page rather than a spoken line) the answer is a plain replacement,
// so the page never freezes or takes tens of megabytes.
export const MAX_CELLS = 4 * 1024 * 1024

// Islands of agreement this short are folded into the change around them.
const FOLD_MAX = 2

function push(runs: Run[], kind: RunKind, text: string): void {
  const last = runs[runs.length - 1]
  if (last && last.kind === kind) last.text += text
  else runs.push({ kind, text })
}

/** Raw runs of the longest common subsequence walk; a deletion wins a tie. */
function walk(a: string[], b: string[]): Run[] {
  const runs: Run[] = []
  // The walk always takes a match at the front, so a shared start comes out
  // the same without spending table cells on it.
  let p = 0
  while (p < a.length && p < b.length && a[p] === b[p]) p++
  if (p > 0) push(runs, 'same', a.slice(0, p).join(''))
  const m = a.length - p
  const n = b.length - p
  if (m === 0 || n === 0 || (m + 1) * (n + 1) > MAX_CELLS) {
    if (m > 0) push(runs, 'del', a.slice(p).join(''))
    if (n > 0) push(runs, 'ins', b.slice(p).join(''))
    return runs
  }

  // Code points as numbers: comparing them is far cheaper than comparing strings.
  const ca = Int32Array.from(a.slice(p), (c) => c.codePointAt(0)!)
  const cb = Int32Array.from(b.slice(p), (c) => c.codePointAt(0)!)
  const w = n + 1
  const L = new Uint16Array((m + 1) * w)
  for (let i = m - 1; i >= 0; i--) {
    const ai = ca[i]
    const row = i * w
    const below = row + w
    for (let j = n - 1; j >= 0; j--) {
      if (ai === cb[j]) L[row + j] = L[below + j + 1] + 1
      else {
        const down = L[below + j]
        const right = L[row + j + 1]
        L[row + j] = down >= right ? down : right
      }
    }
  }

  let i = 0
  let j = 0
  while (i < m && j < n) {
    const ai = a[p + i]
    if (ca[i] === cb[j]) {
      push(runs, 'same', ai)
      i++
      j++
    } else if (L[(i + 1) * w + j] >= L[i * w + j + 1]) {
      push(runs, 'del', ai)
      i++
    } else {
      push(runs, 'ins', b[p + j])
      j++
    }
  }
  if (i < m) push(runs, 'del', a.slice(p + i).join(''))
  if (j < n) push(runs, 'ins', b.slice(p + j).join(''))
  return runs
}

function fold(raw: Run[]): Run[] {
  const out: Run[] = []
  let del = ''
  let ins = ''
  const flush = () => {
    if (del) out.push({ kind: 'del', text: del })
    if (ins) out.push({ kind: 'ins', text: ins })
    del = ''
    ins = ''
  }
  raw.forEach((run, k) => {
    if (run.kind === 'del') del += run.text
    else if (run.kind === 'ins') ins += run.text
    else if (k > 0 && k < raw.length - 1 && (del || ins) && [...run.text].length <= FOLD_MAX) {
      del += run.text
      ins += run.text
    } else {
      flush()
      out.push(run)
    }
  })
  flush()
  return out
}

/**
 * Runs that turn `said` into `corrected`: "same" and "del" runs read in order
 * give `said`, "same" and "ins" runs give `corrected`.
 */
export function diffChars(said: string, corrected: string): Run[] {
  return fold(walk(Array.from(said), Array.from(corrected)))
}
