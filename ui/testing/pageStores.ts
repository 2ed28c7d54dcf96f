// Ready stores for the page tests of the today, practice and report pages:
// the records set straight into memory, as if the first snapshot had held them.
import { createPinia, setActivePinia, type Pinia } from 'pinia'
import { defineComponent, h } from 'vue'
import { RouterView, type Router } from 'vue-router'
import type { Scenario } from '../lib/tutor'
import { stubRouter } from './stubRouter'
import { useLexiconStore } from '../stores/lexicon'
import { useProgressStore, type AiReview } from '../stores/progress'
import { useStudyStore, type DailyPlan } from '../stores/study'
import { useTalkStore } from '../stores/talk'
import { mount, type Mounted } from './mount'
import type { StudyYear } from './studyYear'

export type PageData = Partial<Omit<StudyYear, 'today'>> & { plan?: DailyPlan; review?: AiReview | null; scenario?: Scenario }

export function seedStores(given: PageData = {}): Pinia {
  // the stores change what they hold: a test's fixtures stay as written
  const data = structuredClone(given)
  const pinia = createPinia()
  setActivePinia(pinia)
  const study = useStudyStore()
  study.level = (data.level ?? 'N5') as typeof study.level
  study.days = data.days ?? {}
  study.cards = data.cards ?? {}
  study.corrections = data.corrections ?? []
  if (data.plan) study.plan = data.plan
  study.ready = true
  const progress = useProgressStore()
  progress.practice = data.practice ?? {}
  progress.reports = data.reports ?? []
  progress.review = data.review ?? null
  progress.ready = true
  const lexicon = useLexiconStore()
  lexicon.words = data.words ?? []
  lexicon.status = 'ready'
  const talk = useTalkStore()
  talk.memories = data.memories ?? {}
  if (data.scenario) {
    talk.recent = [data.scenario]
    talk.currentId = data.scenario.id
  }
  return pinia
}

const Host = defineComponent(() => () => [h('header', { id: 'toolbar' }), h(RouterView), h('aside', { id: 'inspector' })])

/** Mounts the app's routes at `path` over the seeded stores. */
export async function openPage(path: string, pinia: Pinia): Promise<{ router: Router; page: Mounted }> {
  // Pages it links to stay empty: a test follows the link, not the next page.
  const router = stubRouter([path.split('?')[0]])
  await router.push(path)
  const page = mount(Host, { plugins: [pinia, router] })
  await router.isReady()
  return { router, page }
}
