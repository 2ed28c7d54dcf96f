// The framework's updater and process plug-ins and the version query, as the
// update store uses them. Everything goes through the bridge.
import { emit, invoke, listen } from '../bridge'

export type DownloadEvent =
  | { event: 'Started'; data: { contentLength?: number | null } }
  | { event: 'Progress'; data: { chunkLength: number } }
  | { event: 'Finished'; data?: Record<string, never> }

/** An update on offer: a handle to the plug-in's pending update. */
export interface Update {
  readonly rid: number
  readonly currentVersion: string
  readonly version: string
  readonly date: string | null
  readonly body: string
  downloadAndInstall(onEvent: (e: DownloadEvent) => void): Promise<void>
}

interface UpdateRecord {
  rid: number
  currentVersion: string
  version: string
  date?: string | null
  body?: string
}

const PROGRESS = 'updater:progress'
const BEFORE_RESTART = 'process:before-restart'
const RESTART_READY = 'process:restart-ready'

function offer(r: UpdateRecord): Update {
  return {
    rid: r.rid,
    currentVersion: r.currentVersion,
    version: r.version,
    date: r.date ?? null,
    body: r.body ?? '',
    async downloadAndInstall(onEvent) {
      // Listening first, so the start of the download is not missed.
      const stop = await listen<{ rid: number } & DownloadEvent>(PROGRESS, ({ payload }) => {
        if (payload && payload.rid === r.rid) onEvent({ event: payload.event, data: payload.data } as DownloadEvent)
      })
      try {
        await invoke('plugin:updater|download_and_install', { rid: r.rid })
      } finally {
        stop()
      }
    },
  }
}

/** Asks the updater for something newer than the running version. */
export async function check(timeout: number): Promise<Update | null> {
  const r = await invoke<UpdateRecord | null>('plugin:updater|check', { timeout })
  return r && typeof r === 'object' && typeof r.version === 'string' ? offer(r) : null
}

export function appVersion(): Promise<string> {
  return invoke<string>('plugin:app|version')
}

/** Restarts the program; every page that listens gets the chance to finish first. */
export async function relaunch(): Promise<void> {
  await invoke('plugin:process|restart')
}

/**
 * Before a restart the native side asks every page to finish what it must;
 * `ready` is awaited (it should never reject) and then the page says so.
 */
export function onBeforeRestart(ready: () => Promise<unknown>): Promise<() => void> {
  return listen(BEFORE_RESTART, ({ payload }) => {
    void ready()
      .catch(() => {})
      .then(() => emit(RESTART_READY, payload))
      .catch(() => {})
  })
}
