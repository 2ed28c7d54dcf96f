// The one door from the study modules to the desktop side. Kept tiny so the
// shell's own bridge module can stand behind it, and tests can replace it.

export interface InvokeOptions {
  headers?: Record<string, string>
}

interface FwBridge {
  invoke(command: string, args?: unknown, options?: InvokeOptions): Promise<unknown>
}

function bridge(): FwBridge | undefined {
  if (typeof window === 'undefined') return undefined
  return (window as unknown as { __fw?: FwBridge }).__fw
}

/** True inside the application (bridge present) or in the published web build. */
export function inApp(): boolean {
  if (typeof window === 'undefined') return false
  if ('__fw' in window) return true
  return typeof document !== 'undefined' && document.documentElement.classList.contains('web')
}

/** Calls a native command; rejects with the command's message text. */
export function invoke<T = unknown>(command: string, args?: Record<string, unknown>, options?: InvokeOptions): Promise<T> {
  const fw = bridge()
  if (!fw) return Promise.reject('瀏覽器裡無法使用這個功能')
  return fw.invoke(command, args, options) as Promise<T>
}
