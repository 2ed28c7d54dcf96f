// The settings page's account cards outside the app, for their page test.

// Runs in the page before its scripts: a desktop bridge with a small lexicon,
// an account (`who`: null, "learner" or "admin") and an account server whose
// word list and cloud save answer at once.
export function installAccountBridge(who) {
  const entry = (id, f) => ({
    id, legacyId: id, level: 'N5', chinese: '', japanese: [id], kana: [], reading: [], partOfSpeech: ['名詞'],
    category: '日常', examples: [], verbClass: null, edited: false, ...f,
  })
  const words = [
    entry('猫', { kana: ['ねこ'], reading: ['neko'], chinese: '貓', edited: true }),
    entry('犬', { kana: ['いぬ'], reading: ['inu'], chinese: '狗' }),
    entry('u_1', { legacyId: null, japanese: ['食べ放題'], kana: ['たべほうだい'], chinese: '吃到飽', edited: true }),
  ]
  const online = [
    { _id: '猫', revision: 1, level: 'N5', levels: ['N5'], meanings: ['貓'], readings: ['ねこ'], romaji: ['neko'], pos: ['noun'], posRaw: ['名詞'], verbClass: null, categories: ['日常'], related: [], suruVerb: null, suruNoun: null, examples: [] },
    { _id: '犬', revision: 1, level: 'N5', levels: ['N5'], meanings: ['狗'], readings: ['いぬ'], romaji: ['inu'], pos: ['noun'], posRaw: ['名詞'], verbClass: null, categories: ['日常'], related: [], suruVerb: null, suruNoun: null, examples: [] },
    { _id: '鳥', revision: 1, level: 'N5', levels: ['N5'], meanings: ['鳥'], readings: ['とり'], romaji: ['tori'], pos: ['noun'], posRaw: ['名詞'], verbClass: null, categories: ['日常'], related: [], suruVerb: null, suruNoun: null, examples: [] },
  ]
  const snapshot = {
    words, tombstones: ['鳥'], history: [], days: {}, cards: {}, corrections: [], talks: [],
    meta: { dictSchema: 2, dictSyncedAt: Date.UTC(2026, 10, 3, 2, 5), saveSyncedAt: who ? Date.UTC(2026, 10, 4, 9, 30) : undefined },
  }
  const users = {
    learner: { name: '林美玲', email: 'meiling@example.com', isAdmin: false },
    admin: { name: '林美玲', email: 'meiling.lin.admin@example.com', isAdmin: true },
  }
  window.__fw = {
    async invoke(command, args) {
      switch (command) {
        case 'db_snapshot':
          return JSON.parse(JSON.stringify(snapshot))
        case 'account_status':
          return who ? users[who] : null
        case 'account_login':
          return new Promise(() => {})
        case 'account_request':
          if (args.path === '/dict/vocabulary/words') return { status: 200, body: { words: online } }
          if (args.path === '/tavelo/save/') return { status: 200, body: { revision: 3, data: null } }
          return { status: 200, body: {} }
        default:
          return null
      }
    },
    async listen() {
      return () => {}
    },
    emit() {},
  }
  localStorage.setItem('tv.zoom', '1')
}
