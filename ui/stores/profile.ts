import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { canonicalJson } from '../lib/canonical'
import { firstSnapshot, queueWrite } from '../lib/db'
import { completeProfile, defaultProfile, mergeProfiles, profileInitials, stampProfile } from '../lib/profile'
import type { Profile, ProfileField } from '../lib/profile'
import { jsonCopy } from '../lib/studyData'

export type { Profile } from '../lib/profile'

export const useProfileStore = defineStore('profile', () => {
  const profile = ref<Profile>(completeProfile(defaultProfile))
  const initials = computed(() => profileInitials(profile.value.name))
  const edits = ref(0)

  // Until the stored profile is read, an edit would overwrite it with the default.
  let ready = false
  let loading: Promise<void> | null = null

  function load(): Promise<void> {
    loading ??= (async () => {
      const snap = await firstSnapshot()
      if (snap.meta?.profile !== undefined && snap.meta.profile !== null) profile.value = completeProfile(snap.meta.profile)
      ready = true
    })().catch((e: unknown) => {
      loading = null
      throw e
    })
    return loading
  }

  function save() {
    queueWrite({ kind: 'setMeta', key: 'profile', value: jsonCopy(profile.value) })
  }

  function update(fields: Partial<Pick<Profile, ProfileField>>): void {
    if (!ready) return
    profile.value = stampProfile(profile.value, fields, Date.now())
    save()
    edits.value++
  }

  /** Merges a profile from another device (the cloud save) into this one. */
  async function adopt(remote: unknown): Promise<void> {
    await load()
    const merged = mergeProfiles(profile.value, remote)
    if (canonicalJson(merged) === canonicalJson(profile.value)) return
    profile.value = merged
    save()
  }

  return { profile, initials, edits, load, update, adopt }
})
