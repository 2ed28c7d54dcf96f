// Who is signed in, and the cloud save that keeps the learner's devices in step.
import { defineStore } from 'pinia'
import { ref, watch } from 'vue'
import { accountRequest, type ApiResponse } from '../lib/accountRequest'
import { canonicalJson } from '../lib/canonical'
import { type SaveData, mergeSave, saveOf } from '../lib/cloudSave'
import { firstSnapshot, freshSnapshot, messageOf, queueWrite, writesIdle, writesSettled } from '../lib/db'
import { inApp, invoke } from '../lib/native'
import { deviceNoun } from '../lib/platform'
import { type Snapshot, type Write, isRecord } from '../lib/studyData'
import type { Word } from '../lib/word'
import { useProfileStore } from './profile'
import { useUiStore } from './ui'

export interface Account {
  name: string
  email: string
  isAdmin: boolean
}

export interface SaveUpload {
  snapshot: Snapshot
  local: SaveData
  merged: SaveData
  revision: unknown
}

const SAVE_PATH = '/tavelo/save/'
const attempts = 3
// The native side's sentence when nobody is signed in.
const SIGNED_OUT = '請先登入'

function accountOf(v: unknown): Account | null {
  if (!isRecord(v)) return null
  return { name: String(v.name ?? ''), email: String(v.email ?? ''), isAdmin: v.isAdmin === true }
}

function envelope(body: unknown): { revision: unknown; data: unknown } {
  if (!isRecord(body)) return { revision: null, data: null }
  return { revision: body.revision ?? null, data: body.data ?? null }
}

/** Tombstones name online ids; an online entry and each of its forms carry theirs as `legacyId`. */
function isBuried(w: Word, dead: Set<string>): boolean {
  return dead.has(w.id) || (typeof w.legacyId === 'string' && dead.has(w.legacyId))
}

function writeBack(snap: Snapshot, merged: SaveData): Write[] {
  const dead = new Set(merged.tombstones)
  const mergedById = new Map(merged.words.map((w) => [w.id, w]))
  const snapWords = (snap.words as unknown as Word[]).filter((w) => typeof w?.id === 'string')
  const snapIds = new Set(snapWords.map((w) => w.id))
  const words = [
    ...merged.words.filter((w) => !snapIds.has(w.id) && !isBuried(w, dead)),
    ...snapWords.filter((w) => !isBuried(w, dead)).map((w) => mergedById.get(w.id) ?? w),
  ]
  return [
    { kind: 'replaceLexicon', words, tombstones: merged.tombstones, cards: merged.cards },
    { kind: 'replaceStudy', days: merged.days, cards: merged.cards, corrections: merged.corrections, talks: merged.talks },
    ...Object.entries(merged.meta).map(([key, value]): Write => ({ kind: 'setMeta', key, value })),
  ]
}

// Writes queued while a snapshot is read would be missed by it; read again
// until the queue stood still across the read (a few tries, then go on).
async function quietSnapshot(): Promise<Snapshot> {
  let snap = await freshSnapshot()
  for (let i = 0; i < 5 && !writesIdle(); i++) snap = await freshSnapshot()
  return snap
}

export const useAccountStore = defineStore('account', () => {
  const user = ref<Account | null>(null)
  const checking = ref(false)
  const saveSyncedAt = ref(0)
  const profile = useProfileStore()
  const ui = useUiStore()

  async function request(method: string, path: string, body?: unknown): Promise<ApiResponse> {
    try {
      return await accountRequest(method, path, body)
    } catch (e) {
      if (messageOf(e).includes(SIGNED_OUT)) user.value = null
      throw e
    }
  }

  async function pullProfile(): Promise<void> {
    if (!user.value) return
    try {
      const res = await request('GET', SAVE_PATH)
      if (res.status !== 200) return
      const data = envelope(res.body).data
      const remote = isRecord(data) && isRecord(data.meta) ? data.meta.profile : undefined
      if (remote !== undefined && remote !== null) await profile.adopt(remote)
    } catch {
      // the next start or sync tries again
    }
  }

  async function check(pull = true): Promise<void> {
    firstSnapshot().then(
      (snap) => {
        const at = Number(snap.meta.saveSyncedAt)
        if (Number.isFinite(at) && at > saveSyncedAt.value) saveSyncedAt.value = at
      },
      () => {},
    )
    if (!inApp()) return
    checking.value = true
    try {
      user.value = accountOf(await invoke('account_status'))
    } catch {
      // keep whoever was shown
    } finally {
      checking.value = false
    }
    if (pull) await pullProfile()
  }

  async function login(): Promise<Account | null> {
    user.value = accountOf(await invoke('account_login'))
    void pullProfile()
    return user.value
  }

  async function cancelLogin(): Promise<void> {
    await invoke('account_login_cancel')
  }

  async function logout(): Promise<void> {
    user.value = null
    try {
      await invoke('account_logout')
      ui.showToast('已登出，本機資料都還在', 'check')
    } catch (e) {
      ui.showToast('登出時發生錯誤：' + messageOf(e), 'alert')
    }
  }

  async function uploadSave(): Promise<SaveUpload> {
    for (let attempt = 0; attempt < attempts; attempt++) {
      const snapshot = await freshSnapshot()
      const local = saveOf(snapshot)
      const got = await request('GET', SAVE_PATH)
      if (got.status !== 200) throw new Error('無法讀取線上存檔（HTTP ' + got.status + '）')
      const server = envelope(got.body)
      const merged = mergeSave(local, server.data)
      const put = await request('PUT', SAVE_PATH, { revision: server.revision, data: merged })
      if (put.status === 409) continue
      if (put.status === 413) throw new Error('存檔太大，超過 5 MB 的上限')
      if (put.status !== 200) throw new Error('無法上傳存檔（HTTP ' + put.status + '）')
      saveSyncedAt.value = Date.now()
      queueWrite({ kind: 'setMeta', key: 'saveSyncedAt', value: saveSyncedAt.value })
      return { snapshot, local, merged, revision: envelope(put.body).revision }
    }
    throw new Error('線上存檔一直被其他裝置更新，請稍後再試')
  }

  async function syncSave(): Promise<{ changed: boolean; revision: unknown }> {
    const up = await uploadSave()
    // Study and lexicon edits made during the round trips are in the database
    // by now but not in the upload: fold them in again so writing back keeps them.
    const snap = await quietSnapshot()
    const local = saveOf(snap)
    const merged = mergeSave(local, up.merged)
    const changed = canonicalJson(merged) !== canonicalJson(local)
    if (changed) {
      queueWrite(...writeBack(snap, merged))
      await writesSettled()
    }
    return { changed, revision: up.revision }
  }

  // One automatic upload at a time; edits made meanwhile are taken by the next round.
  let profileBusy = false
  async function uploadProfile(): Promise<void> {
    if (profileBusy) return
    profileBusy = true
    try {
      let seen: number
      do {
        seen = profile.edits
        if (!user.value) break
        const up = await uploadSave()
        const merged = up.merged.meta.profile
        if (merged !== undefined) await profile.adopt(merged)
      } while (profile.edits !== seen && user.value)
    } catch (e) {
      ui.showToast(
        '個人資料已存在' + deviceNoun() + '，但沒有同步：' + messageOf(e) + '。請稍後按「同步存檔」',
        'alert',
      )
    } finally {
      profileBusy = false
    }
  }

  watch(
    () => profile.edits,
    () => {
      if (user.value) void uploadProfile()
    },
  )

  return { user, checking, saveSyncedAt, check, login, cancelLogin, logout, uploadSave, syncSave }
})

