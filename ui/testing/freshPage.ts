// A page loaded anew over a fake study database, as store tests start from it.
// The test file keeps its own mock of ../lib/native that reads `holder.fake`.
import { vi } from 'vitest'
import type { Write } from '../lib/studyData'
import { FakeNative } from './fakeNative'

export async function freshPage(holder: { fake: FakeNative }, seed: Write[] = []) {
  holder.fake = new FakeNative()
  await holder.fake.db.write(seed)
  // every module, pinia and the stores among them, comes fresh from here on
  vi.resetModules()
  const { createPinia, setActivePinia } = await import('pinia')
  const pinia = createPinia()
  setActivePinia(pinia)
  const db = await import('../lib/db')
  /** the batches the page has sent, once its writes settled */
  const sent = async () => {
    await db.writesSettled()
    return holder.fake.batches()
  }
  return { pinia, db, sent }
}
