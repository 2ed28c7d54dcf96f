// The app's route table with empty pages, for components that only read or
// change the route: no page module is loaded.
import { createMemoryHistory, createRouter, type RouteRecordRaw } from 'vue-router'
import { routes } from '../router'

const Empty = { render: () => null }

export function stubRouter() {
  return createRouter({
    history: createMemoryHistory(),
    routes: routes.map((r) => ({ ...r, component: Empty }) as RouteRecordRaw),
  })
}
