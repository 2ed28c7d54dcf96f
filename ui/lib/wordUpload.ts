// The administrator's upload: the learner-side changes of the lexicon as
// create, update and delete requests against the online word list.
import type { ApiResponse } from './accountRequest'
import {
  type ServerExample,
  type ServerForm,
  type ServerWord,
  examplesForServer,
  fieldDiff,
  formKeys,
  formWordId,
  posCodes,
  sameEntry,
  serverToWords,
} from './onlineList'
import { type Word, formWordTag, isFormWord, writtenOf } from './word'

export interface UploadBody {
  _id?: string
  revision?: unknown
  readings: string[]
  romaji: string[]
  levels: string[]
  pos: string[]
  posRaw: string[]
  verbClass: Word['verbClass']
  categories: string[]
  meanings: string[]
  related: unknown[]
  suruVerb: unknown
  suruNoun: unknown
  examples: ServerExample[]
  forms: ServerForm[]
}

export interface UploadOp {
  kind: 'create' | 'update' | 'delete'
  id: string
  ja: string
  zh: string
  fields: string[]
  revision?: unknown
  body?: UploadBody
}

export interface UploadProblem {
  id: string
  ja: string
  reason: string
}

export interface UploadPlan {
  ops: UploadOp[]
  problems: UploadProblem[]
  onlineOnly: number
  clean: string[]
}

export interface UploadFailure {
  ja: string
  reason: string
}

const FORMS_CHANGED = '變化形'

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((s): s is string => typeof s === 'string') : [])
const unique = (list: string[]) => [...new Set(list)]
const nonBlank = (list: string[]) => unique(list.map((s) => s.trim()).filter(Boolean))
const sameList = (a: string[], b: string[]) => a.length === b.length && a.every((x, i) => x === b[i])
const first = (v: unknown) => texts(v)[0] ?? ''

type Built<T> = { ok: T } | { problem: string }

function formBody(fw: Word, online: ServerForm | undefined, keepLegacyIds: boolean): Built<ServerForm> {
  const names = fw.partOfSpeech
    .filter((l) => l !== formWordTag)
    .flatMap((l) => l.split('・'))
    .map((s) => s.trim())
    .filter(Boolean)
  const unknown = names.filter((n) => !(n in formKeys))
  if (unknown.length) return { problem: '不認得的變化形：' + unknown.join('、') }
  let types = unique(names.map((n) => formKeys[n]))
  if (!types.length) types = texts(online?.types)
  if (!types.length) return { problem: '缺少變化形名稱' }
  return {
    ok: {
      written: first(fw.japanese),
      kana: first(fw.kana),
      romaji: first(fw.reading),
      types,
      zh: fw.chinese,
      level: fw.level,
      legacyIds: keepLegacyIds && online ? texts(online.legacyIds) : [],
      examples: examplesForServer(fw),
    },
  }
}

function entryBody(w: Word, online: ServerWord | undefined, forms: ServerForm[]): Built<UploadBody> {
  const labels = texts(w.partOfSpeech)
  let pos: string[]
  if (online && sameList(labels, texts(online.posRaw))) {
    pos = texts(online.pos)
  } else {
    const unknown = labels.filter((l) => !(l in posCodes))
    if (unknown.length) return { problem: '不認得的詞性：' + unknown.join('、') }
    pos = unique(labels.flatMap((l) => posCodes[l]))
  }
  if (!pos.length) return { problem: '缺少詞性' }
  const onlineMeanings = texts(online?.meanings)
  const meanings =
    online && w.chinese === onlineMeanings.join('／') ? onlineMeanings : nonBlank(String(w.chinese ?? '').split(/[／/;；]/))
  if (!meanings.length) return { problem: '缺少中文' }
  if (!texts(w.kana).some((k) => k.trim())) return { problem: '缺少假名' }
  return {
    ok: {
      readings: texts(w.kana),
      romaji: texts(w.reading),
      levels: online && w.level === online.level ? texts(online.levels) : [w.level],
      pos,
      posRaw: labels,
      verbClass: w.verbClass,
      categories: nonBlank([w.category ?? '', ...texts(online?.categories).slice(1)]),
      meanings,
      related: online && Array.isArray(online.related) ? online.related : [],
      suruVerb: online ? (online.suruVerb ?? null) : null,
      suruNoun: online ? (online.suruNoun ?? null) : null,
      examples: examplesForServer(w),
      forms,
    },
  }
}

/**
 * What an upload would send. `baseOf` names, for a form word id, the first
 * written form of the entry it is a form of.
 */
export function uploadPlan(
  words: readonly Word[],
  tombstones: readonly string[],
  online: readonly ServerWord[],
  baseOf: (formWordId: string) => string | undefined,
): UploadPlan {
  const plan: UploadPlan = { ops: [], problems: [], onlineOnly: 0, clean: [] }
  const dead = new Set(tombstones)
  const byId = new Map<string, Word>()
  for (const w of words) if (!byId.has(w.id)) byId.set(w.id, w)
  const problem = (w: Word, reason: string, ja = writtenOf(w) || w.id) => plan.problems.push({ id: w.id, ja, reason })

  // The learner's own form words, under the written form of their entry.
  const ownForms = new Map<string, Word[]>()
  for (const w of words) {
    if (!isFormWord(w) || w.legacyId) continue
    const base = baseOf(w.id)
    if (!base) {
      problem(w, '找不到它屬於哪個單字')
      continue
    }
    const list = ownForms.get(base)
    if (list) list.push(w)
    else ownForms.set(base, [w])
  }
  const onlineIds = new Set(online.map((o) => o?._id).filter((id): id is string => typeof id === 'string' && id !== ''))

  for (const o of online) {
    const id = typeof o?._id === 'string' ? o._id : ''
    if (!id) continue
    const meaningsShown = texts(o.meanings).join('／')
    if (dead.has(id)) {
      plan.ops.push({ kind: 'delete', id, ja: id, zh: meaningsShown, fields: [], revision: o.revision })
      continue
    }
    const local = byId.get(id)
    if (!local) {
      plan.onlineOnly++
      continue
    }
    const [onlineMain, ...onlineFormWords] = serverToWords(o)
    const fields = fieldDiff(local, onlineMain)
    const written = writtenOf(local)
    const rekeyed = written !== id
    let formsChanged = false
    let blocked = false
    const forms: ServerForm[] = []
    const clean: string[] = []
    const onlineForms = Array.isArray(o.forms) ? o.forms : []
    onlineForms.forEach((f, i) => {
      const fid = formWordId(id, String(f?.written ?? ''), String(f?.kana ?? ''))
      const keep = () => forms.push(rekeyed ? { ...f, legacyIds: [] } : f)
      if (dead.has(fid)) {
        formsChanged = true
        return
      }
      const fw = byId.get(fid)
      if (!fw) {
        plan.onlineOnly++
        keep()
        return
      }
      if (onlineFormWords[i] && sameEntry(fw, onlineFormWords[i])) {
        keep()
        if (fw.edited) clean.push(fw.id)
        return
      }
      formsChanged = true
      const built = formBody(fw, f, !rekeyed)
      if ('ok' in built) forms.push(built.ok)
      else {
        problem(fw, built.problem)
        blocked = true
      }
    })
    for (const fw of ownForms.get(written) ?? []) {
      formsChanged = true
      const built = formBody(fw, undefined, false)
      if ('ok' in built) forms.push(built.ok)
      else {
        problem(fw, built.problem)
        blocked = true
      }
    }
    ownForms.delete(written)
    plan.clean.push(...clean)
    if (!fields.length && !formsChanged) {
      if (local.edited) plan.clean.push(local.id)
      continue
    }
    if (blocked) continue
    const built = entryBody(local, o, forms)
    if (!('ok' in built)) {
      problem(local, built.problem)
      continue
    }
    if (rekeyed) {
      plan.ops.push({
        kind: 'create',
        id: written,
        ja: written,
        zh: local.chinese,
        fields: ['單字'],
        body: { _id: written, ...built.ok, forms: forms.map((f) => ({ ...f, legacyIds: [] })) },
      })
      // Shown under the same written form, so the two succeed or fail together.
      plan.ops.push({ kind: 'delete', id, ja: written, zh: meaningsShown, fields: ['單字'], revision: o.revision })
    } else {
      plan.ops.push({
        kind: 'update',
        id,
        ja: id,
        zh: local.chinese,
        fields: formsChanged ? [...fields, FORMS_CHANGED] : fields,
        revision: o.revision,
        body: { ...built.ok, revision: o.revision },
      })
    }
  }

  for (const w of words) {
    if (w.legacyId || isFormWord(w)) continue
    const kana = texts(w.kana)
    const reading = texts(w.reading)
    texts(w.japanese).forEach((t, i) => {
      if (!t.trim()) return
      if (onlineIds.has(t)) {
        problem(w, '線上已有這個拼法，先同步到本機合併', t)
        return
      }
      const forms: ServerForm[] = []
      for (const fw of ownForms.get(t) ?? []) {
        const built = formBody(fw, undefined, false)
        if ('ok' in built) forms.push(built.ok)
        else problem(fw, built.problem)
      }
      const one: Word = { ...w, japanese: [t], kana: [kana[i] ?? kana[0] ?? ''], reading: [reading[i] ?? reading[0] ?? ''] }
      const built = entryBody(one, undefined, forms)
      if (!('ok' in built)) {
        problem(w, built.problem, t)
        return
      }
      plan.ops.push({ kind: 'create', id: t, ja: t, zh: w.chinese, fields: ['新單字'], body: { _id: t, ...built.ok } })
    })
  }
  return plan
}

// ---- sending the plan ----------------------------------------------------------

const ADMIN_PATH = '/dict/admin/words/'

type Request = (method: string, path: string, body?: unknown) => Promise<ApiResponse>

function send(request: Request, op: UploadOp, revision: unknown): Promise<ApiResponse> {
  const path = ADMIN_PATH + encodeURIComponent(op.id)
  if (op.kind === 'create') return request('POST', ADMIN_PATH, op.body)
  if (op.kind === 'delete') return request('DELETE', path + '?revision=' + encodeURIComponent(String(revision)))
  return request('PUT', path, { ...op.body, revision })
}

const bodyRecord = (v: unknown): Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Record<string, unknown>) : {}

/** Why the server refused a request, in the learner's words. */
export function failureReason(res: ApiResponse): string {
  if (res.status === 401 || res.status === 403) return '這個帳號沒有管理者權限'
  const body = bodyRecord(res.body)
  const details = texts(body.details)
  if (details.length) return details.join('；')
  if (typeof body.error === 'string' && body.error) return body.error
  return 'HTTP ' + res.status
}

/**
 * Sends each operation in turn; a stale revision is retried once with the
 * server's current one. A thrown request failure ends the run there.
 */
export async function sendPlan(
  request: Request,
  ops: readonly UploadOp[],
  progress?: (done: number) => void,
): Promise<{ failed: UploadFailure[]; okOps: UploadOp[] }> {
  const failedAt: boolean[] = []
  const failed: UploadFailure[] = []
  for (let i = 0; i < ops.length; i++) {
    const op = ops[i]
    let res = await send(request, op, op.revision)
    const current = bodyRecord(res.body).currentRevision
    if (res.status === 409 && op.kind !== 'create' && current !== undefined) res = await send(request, op, current)
    if (res.status >= 400) {
      failed.push({ ja: op.ja, reason: failureReason(res) })
      failedAt[i] = true
    }
    progress?.(i + 1)
  }
  const failedJa = new Set(ops.filter((_, i) => failedAt[i]).map((op) => op.ja))
  return { failed, okOps: ops.filter((op) => !failedJa.has(op.ja)) }
}
