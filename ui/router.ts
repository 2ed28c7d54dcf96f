import { createRouter, createWebHashHistory, type RouterHistory, type RouteRecordRaw } from 'vue-router'

// Each page is its own chunk, loaded on the first visit. The build preloads a
// page's companion chunks and stylesheets once, before the page module, and
// the navigation waits for them.
export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'today', component: () => import('./views/TodayView.vue') },
  { path: '/people', name: 'people', component: () => import('./views/PeopleView.vue') },
  { path: '/report', name: 'report', component: () => import('./views/ReportView.vue') },
  { path: '/talk', name: 'talk', component: () => import('./views/TalkLobbyView.vue') },
  { path: '/talk/session', name: 'session', component: () => import('./views/TalkSessionView.vue') },
  { path: '/practice', name: 'practice', component: () => import('./views/PracticeView.vue') },
  {
    path: '/practice/:mode',
    name: 'game',
    component: () => import('./views/PracticeGameView.vue'),
    props: true,
  },
  { path: '/lexicon', name: 'lexicon', component: () => import('./views/LexiconView.vue') },
  { path: '/quick', name: 'quick', component: () => import('./views/QuickAskView.vue') },
  { path: '/settings', name: 'settings', component: () => import('./views/SettingsView.vue') },
]

export function createAppRouter(history: RouterHistory = createWebHashHistory()) {
  const router = createRouter({ history, routes })
  // The router hears address changes only once its first page has loaded; one
  // made while that page's chunk was still loading would otherwise be lost.
  let early: string | null = null
  const stop = history.listen((to) => (early = to))
  void router.isReady().then(
    () => {
      stop()
      if (early !== null && early !== router.currentRoute.value.fullPath) void router.replace(early).catch(() => {})
    },
    () => stop(),
  )
  return router
}
