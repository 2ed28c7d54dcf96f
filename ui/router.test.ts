import { afterEach, describe, expect, it, vi } from 'vitest'
import { createWebHashHistory } from 'vue-router'
import { createAppRouter } from './router'

afterEach(() => window.history.replaceState(null, '', '/'))

describe('createAppRouter', () => {
  it('follows an address change made while the first page was still loading', async () => {
    window.history.replaceState(null, '', '/#/')
    const router = createAppRouter(createWebHashHistory())
    const first = router.push('/')
    // the learner (or a test) moves on before the first page's chunk arrived
    window.history.pushState(null, '', '/#/practice')
    window.dispatchEvent(new PopStateEvent('popstate', { state: null }))
    await first
    await vi.waitFor(() => expect(router.currentRoute.value.fullPath).toBe('/practice'), { timeout: 15_000 })
  })
})
