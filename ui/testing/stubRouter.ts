// The app's route table with empty pages, for components that only read or
// change the route: no page module is loaded, except those of the paths kept.
import { createMemoryHistory, createRouter, type RouteRecordRaw } from 'vue-router'
import { routes } from '../router'

const Empty = { render: () => null }

export function stubRouter(keep: string[] = []) {
  return createRouter({
    history: createMemoryHistory(),
    routes: routes.map((r) => (keep.includes(r.path) ? r : ({ ...r, component: Empty } as RouteRecordRaw))),
  })
}
