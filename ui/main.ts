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

const router = createAppRouter()
createApp(App).use(createPinia()).use(router).mount('#app')
