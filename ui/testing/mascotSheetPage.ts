// Entry of the mascot sheet page: every character in every mood and view, for
// the page test's screenshots and the frame-time benchmark.
import { createApp, defineComponent, h } from 'vue'
import '../styles/index.css'
import Mascot from '../components/Mascot.vue'
import { mascotCharacters, mascotIds, moods, type MascotView } from '../lib/mascot'

function cell(who: string, mood: string, view: MascotView, size: number, caption: string) {
  return h('figure', { class: 'cell' }, [h(Mascot, { who, mood, view, size }), h('figcaption', caption)])
}

function rows(view: MascotView, size: number) {
  return mascotIds.map((id) =>
    h('div', { class: 'row' }, [
      h('div', { class: 'who' }, [h('b', { lang: 'ja' }, mascotCharacters[id].name), h('span', mascotCharacters[id].kind)]),
      ...moods.map((m) => cell(id, m, view, size, m)),
    ]),
  )
}

const Sheet = defineComponent({
  props: { part: { type: String, default: 'full' } },
  setup(props) {
    return () =>
      props.part === 'full'
        ? h('div', { class: 'sheet' }, rows('full', 84))
        : h('div', { class: 'sheet' }, [
            ...rows('bust', 70),
            h('div', { class: 'row' }, [
              h('div', { class: 'who' }, 'peek'),
              ...mascotIds.map((id) => cell(id, 'sorry', 'peek', 88, mascotCharacters[id].name)),
              h('div', { class: 'who' }, 'glide'),
              cell('momo', 'idle', 'glide', 170, 'momo'),
            ]),
          ])
  },
})

const style = document.createElement('style')
style.textContent = `
body { margin: 0; background: var(--win); color: var(--text); font: 12px var(--font-ui); }
.sheet { padding: 12px; display: flex; flex-direction: column; gap: 4px; }
.row { display: flex; align-items: flex-end; gap: 4px; }
.who { width: 64px; display: flex; flex-direction: column; font-size: 13px; }
.who span { color: var(--text-3); font-size: 11px; }
.cell { margin: 0; display: flex; flex-direction: column; align-items: center; gap: 2px; }
.cell figcaption { font-size: 10px; color: var(--text-3); }
`
document.head.appendChild(style)

let app: ReturnType<typeof createApp> | null = null
;(window as unknown as { showSheet: (part: string, theme: string) => void }).showSheet = (part, theme) => {
  document.documentElement.setAttribute('data-theme', theme)
  app?.unmount()
  const el = document.getElementById('sheet') ?? document.body.appendChild(Object.assign(document.createElement('div'), { id: 'sheet' }))
  app = createApp(Sheet, { part })
  app.mount(el)
}
