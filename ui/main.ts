import './styles/index.css'
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
// Preferences read while the entry is evaluated, before any component exists:
// the speech switches, then the IME guard starts listening, then the zoom level.
import './lib/speech'
import './lib/keys'
import './lib/zoom'
import './lib/reminder'
import { createAppRouter } from './router'
import { startWarmUp } from './lib/warmUp'

const router = createAppRouter()
// The town scene alone, for development and page tests; never part of the app's
// navigation. Registered here, not with the routes, so nothing else pulls it in.
if (import.meta.env.DEV || import.meta.env.VITE_DEV_ROUTES === '1') {
  router.addRoute({ path: '/dev/town', name: 'dev-town', component: () => import('./town/TownDevView.vue') })
}
createApp(App).use(createPinia()).use(router).mount('#app')
void startWarmUp()
