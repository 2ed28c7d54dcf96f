import { defineStore } from 'pinia'
import { computed, ref, shallowRef, watch } from 'vue'
import { errorText } from '../bridge'
import { characterOf, normalisePrefs, readPrefs, writePrefs, type MascotPrefs } from '../lib/mascot'
import {
  askMascot,
  type MascotContext,
  type MascotContextGetter,
  type MascotTurn,
} from '../lib/mascotContext'
import { isMobile } from '../lib/platform'
import { useStudyStore } from './study'

// The learner's mascot: its preferences, where it is shown and its questions
// and answers. Preferences are shared through local storage; everything else
// lives for the window's lifetime.
export const useMascotStore = defineStore('mascot', () => {
  const prefs = ref<MascotPrefs>(readPrefs())
  watch(prefs, (p) => writePrefs(p), { deep: true })

  const character = computed(() => characterOf(prefs.value.who))
  const askLabel = computed(() => (prefs.value.on ? '問' + character.value.name : '問 AI'))

  function update(patch: Partial<MascotPrefs>): void {
    prefs.value = normalisePrefs({ ...prefs.value, ...patch })
  }

  /** Another window may have changed them; an unchanged record stays the same object. */
  function refresh(): void {
    const stored = readPrefs()
    if (JSON.stringify(stored) !== JSON.stringify(prefs.value)) prefs.value = stored
  }

  const panelOpen = ref(false)
  const spots = ref(0)
  const page = shallowRef<MascotContextGetter | null>(null)

  function open(): void {
    const ctx = page.value?.()
    if (ctx?.open) ctx.open()
    else panelOpen.value = true
  }

  function toggle(): void {
    if (panelOpen.value) panelOpen.value = false
    else open()
  }

  // ---- questions and answers ----

  const turns = ref<MascotTurn[]>([])
  const asked = ref('')
  const error = ref('')
  const busy = computed(() => asked.value !== '' && error.value === '')
  // Each question and each clear takes a new number; only the latest may land.
  let latest = 0

  async function ask(question: string, context: MascotContext): Promise<void> {
    if (!question || busy.value) return
    const n = ++latest
    error.value = ''
    asked.value = question
    try {
      const answer = await askMascot(
        {
          name: character.value.name,
          kind: character.value.kind,
          level: useStudyStore().level,
          phone: isMobile(),
          seeing: context.seeing,
          facts: context.facts,
        },
        turns.value,
        question,
      )
      if (n !== latest) return
      turns.value = [...turns.value, { q: question, a: answer }]
      asked.value = ''
    } catch (e) {
      if (n !== latest) return
      error.value = errorText(e)
    }
  }

  function clear(): void {
    latest++
    turns.value = []
    asked.value = ''
    error.value = ''
  }

  return {
    prefs,
    character,
    askLabel,
    update,
    refresh,
    panelOpen,
    spots,
    page,
    open,
    toggle,
    turns,
    asked,
    error,
    busy,
    ask,
    clear,
  }
})

export type MascotStore = ReturnType<typeof useMascotStore>
