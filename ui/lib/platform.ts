// Small answers about where the page runs. They read the root element and the
// window on every call and answer false where neither exists.

function rootHas(cls: string): boolean {
  return typeof document !== 'undefined' && !!document.documentElement?.classList.contains(cls)
}

/** The published web build marks its root element with "web". */
export function isWebBuild(): boolean {
  return rootHas('web')
}

/** Inside the desktop program (its bridge is injected) or the web build. */
export function inApp(): boolean {
  return (typeof window !== 'undefined' && !!window.__fw) || isWebBuild()
}

export function isMobile(): boolean {
  return rootHas('mobile')
}

export function isIOS(): boolean {
  return isMobile() && typeof navigator !== 'undefined' && /iPhone|iPad|iPod/.test(navigator.userAgent)
}

/** Where the learner allows the microphone, in words they see on screen. */
export function micSettingsPath(): string {
  if (isWebBuild()) return isIOS() ? '設定 > App > Safari > 麥克風' : '瀏覽器的網站設定'
  return isIOS() ? '設定 > App > Tavelo' : '設定 > 應用程式 > Tavelo > 權限'
}

/** How the interface names the learner's device. */
export function deviceNoun(fallback = '這台電腦'): string {
  if (isMobile()) return '這支手機'
  if (isWebBuild()) return '這台電腦'
  return fallback
}
