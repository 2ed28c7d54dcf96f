// The one door between the page and the native side. Everything that talks to
// the desktop framework goes through here, so tests replace window.__fw (or
// mock this module) and nothing else.

export type InvokeArgs = Record<string, unknown> | Uint8Array | ArrayBuffer
export interface InvokeOptions {
  headers?: Record<string, string>
}
export interface FwEvent<T = unknown> {
  event: string
  payload: T
}
export type Unlisten = () => void
export type EventHandler<T = unknown> = (event: FwEvent<T>) => void

/** The object the framework injects into our own windows at document start. */
export interface FwBridge {
  invoke(command: string, args?: unknown, options?: InvokeOptions): Promise<unknown>
  listen(event: string, handler: EventHandler, options?: { target?: string }): Promise<Unlisten>
  emit(event: string, payload?: unknown): Promise<void> | void
}

declare global {
  interface Window {
    __fw?: FwBridge
  }
}

/** Rejection text of a command called from a page that runs outside the app. */
export const NO_BRIDGE = 'desktop bridge unavailable'

function fw(): FwBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__fw
}

/** Callers show rejections to the learner, so they are always plain text. */
export function errorText(e: unknown): string {
  if (typeof e === 'string') return e
  if (e instanceof Error) return e.message
  return String(e)
}

function isBytes(v: unknown): v is Uint8Array | ArrayBuffer {
  return v instanceof Uint8Array || v instanceof ArrayBuffer
}

/** Calls a native command; rejects with the command's message text. */
export function invoke<T = unknown>(
  command: string,
  args?: InvokeArgs,
  options?: InvokeOptions,
): Promise<T> {
  const bridge = fw()
  if (!bridge) return Promise.reject(NO_BRIDGE)
  let body: unknown = args
  if (args && !isBytes(args)) {
    // absent members are left out rather than sent as null
    body = Object.fromEntries(Object.entries(args).filter(([, v]) => v !== undefined))
  }
  try {
    return (bridge.invoke(command, body, options) as Promise<T>).catch((e: unknown) => {
      throw errorText(e)
    })
  } catch (e) {
    return Promise.reject(errorText(e))
  }
}

/**
 * Subscribes to a native event (sent to any target unless one is named).
 * Resolves to the function that ends the subscription.
 */
export function listen<T = unknown>(
  event: string,
  handler: EventHandler<T>,
  target?: string,
): Promise<Unlisten> {
  const bridge = fw()
  if (!bridge) return Promise.resolve(() => {})
  try {
    const h = handler as EventHandler
    return target === undefined ? bridge.listen(event, h) : bridge.listen(event, h, { target })
  } catch (e) {
    return Promise.reject(errorText(e))
  }
}

/** Sends an event to the listeners of every window of the app. */
export function emit(event: string, payload?: unknown): Promise<void> {
  const bridge = fw()
  if (!bridge) return Promise.resolve()
  try {
    return Promise.resolve(bridge.emit(event, payload))
  } catch (e) {
    return Promise.reject(errorText(e))
  }
}
