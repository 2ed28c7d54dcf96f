// Node figures of the lexicon's heavy paths; bench/lexicon_web.mjs runs the
// same store in Chromium.
import { createPinia, setActivePinia } from 'pinia'
import { bench, describe } from 'vitest'
import { wordFamilies } from '../lib/families'
import { mergeOnlineList } from '../lib/onlineList'
import { bigLexicon, cardsFor, onlineVersion } from '../testing/bigLexicon'
import { installFakeApp } from '../testing/lexiconBench'

const words = bigLexicon()
const online = onlineVersion(words)
const cards = cardsFor(words)
installFakeApp(words)
const { useLexiconStore } = await import('../stores/lexicon')
setActivePinia(createPinia())
const store = useLexiconStore()
await store.load()
const read = () => [store.issues.size, store.issueCount, store.byId.size, store.forms.family.size]
read()
const verbs = store.words.filter((w) => w.verbClass).map((w) => w.id)
let n = 0

describe('lexicon with 20,000 entries', () => {
  bench('applyOps of one meaning patch, derived maps read', async () => {
    const id = store.words[(n++ * 611) % store.words.length].id
    await store.applyOps('bench', [{ kind: 'update', id, patch: { chinese: 'x' + n } }])
    read()
  })

  bench('applyOps of one written-form patch of a verb, families regrouped', async () => {
    const id = verbs[(n++ * 611) % verbs.length]
    await store.applyOps('bench', [{ kind: 'update', id, patch: { japanese: ['書' + n + 'く'] } }])
    read()
  })

  bench('mergeOnlineList', () => {
    mergeOnlineList(words, [], online, cards)
  })

  bench('wordFamilies from nothing', () => {
    wordFamilies(words)
  })
})
