import { afterEach, describe, expect, it, vi } from 'vitest'
import { deviceNoun, inApp, isIOS, isMobile, isWebBuild, micSettingsPath } from './platform'

const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X)'
const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15'

function setup(classes: string[], ua = LINUX, bridge = false) {
  document.documentElement.className = classes.join(' ')
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua)
  if (bridge) window.__fw = { invoke: vi.fn(), listen: vi.fn(), emit: vi.fn() }
}

afterEach(() => {
  document.documentElement.className = ''
  delete window.__fw
  vi.restoreAllMocks()
})

describe('platform helpers', () => {
  it.each([
    // classes, ua, bridge, inApp, web, mobile, ios, mic, noun
    [[], LINUX, true, true, false, false, false, '設定 > 應用程式 > Tavelo > 權限', '這台電腦'],
    [[], LINUX, false, false, false, false, false, '設定 > 應用程式 > Tavelo > 權限', '這台電腦'],
    [['web'], LINUX, false, true, true, false, false, '瀏覽器的網站設定', '這台電腦'],
    [['web', 'mobile'], IPHONE, false, true, true, true, true, '設定 > App > Safari > 麥克風', '這支手機'],
    [['mobile'], IPHONE, true, true, false, true, true, '設定 > App > Tavelo', '這支手機'],
    [['mobile'], LINUX, true, true, false, true, false, '設定 > 應用程式 > Tavelo > 權限', '這支手機'],
    // a phone user agent alone is not the mobile layout
    [[], IPHONE, true, true, false, false, false, '設定 > 應用程式 > Tavelo > 權限', '這台電腦'],
  ] as const)('%j %s bridge=%s', (classes, ua, bridge, app, web, mobile, ios, mic, noun) => {
    setup([...classes], ua, bridge)
    expect([inApp(), isWebBuild(), isMobile(), isIOS()]).toEqual([app, web, mobile, ios])
    expect(micSettingsPath()).toBe(mic)
    expect(deviceNoun()).toBe(noun)
  })

  it('deviceNoun keeps the caller fallback in the desktop program only', () => {
    setup([], LINUX, true)
    expect(deviceNoun('本機')).toBe('本機')
    setup(['web'])
    expect(deviceNoun('本機')).toBe('這台電腦')
  })
})
