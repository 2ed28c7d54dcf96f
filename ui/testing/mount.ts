// A small mount helper for component tests: a real app on a detached-from-nothing div.
import { createApp, type Component, type Plugin } from 'vue'

export interface Mounted {
  el: HTMLElement
  unmount: () => void
}

export function mount(component: Component, opts: { props?: Record<string, unknown>; plugins?: Plugin[] } = {}): Mounted {
  const el = document.createElement('div')
  document.body.appendChild(el)
  const app = createApp(component, opts.props)
  for (const p of opts.plugins ?? []) app.use(p)
  app.mount(el)
  return {
    el,
    unmount: () => {
      app.unmount()
      el.remove()
    },
  }
}
