// The lexicon page outside the app, for its page test and its benchmark.

// Runs in the page before its scripts: a desktop bridge whose study database
// holds `count` entries (verbs with a few form words, nouns) and whose chat
// commands answer from window.__chat, scripted by each test.
export function installBridge(count) {
  const kanji = '食飲見聞書読話歩走泳遊学教習働休寝起着脱開閉始終待持送届選探使作変決続残落'
  const hira = 'あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゆよらりるれろ'
  let seed = 7
  const r = () => (seed = (seed * 16807) % 2147483647) / 2147483647
  const pick = (s) => s[Math.floor(r() * s.length)]
  const words = []
  const entry = (id, f) => ({
    id, legacyId: id, level: 'N5', chinese: '', japanese: [], kana: [], reading: [], partOfSpeech: [],
    category: '日常', examples: [], verbClass: null, edited: false, ...f,
  })
  words.push(entry('neko', { japanese: ['猫'], kana: ['ねこ'], reading: ['neko'], chinese: '貓', partOfSpeech: ['名詞'], category: '動物', examples: [{ japanese: '猫が好きです。', chinese: '我喜歡貓。' }, { japanese: '猫を飼う。', chinese: '養貓。' }] }))
  words.push(entry('taberu', { japanese: ['食べる'], kana: ['たべる'], reading: ['taberu'], chinese: '吃', partOfSpeech: ['動詞', '下一段動詞'], verbClass: 'ichidan', category: '飲食', examples: [{ japanese: 'ご飯を食べる。', chinese: '吃飯。' }] }))
  words.push(entry('tabemasu', { japanese: ['食べます'], kana: ['たべます'], reading: ['tabemasu'], chinese: '吃（禮貌）', partOfSpeech: ['變化形', 'ます形'], category: '飲食', examples: [{ japanese: '毎朝パンを食べます。', chinese: '每天早上吃麵包。' }] }))
  words.push(entry('tabenai', { japanese: ['食べない'], kana: ['たべない'], reading: ['tabenai'], chinese: '不吃', partOfSpeech: ['變化形', 'ない形'], category: '飲食', examples: [{ japanese: '肉は食べない。', chinese: '不吃肉。' }] }))
  words.push(entry('eki', { japanese: ['駅'], kana: ['えき'], reading: [], chinese: '車站', level: 'N4', category: '交通' }))
  const levels = ['N5', 'N4', 'N3', 'N2', 'N1']
  for (let i = words.length; i < count; i++) {
    const verb = i % 3 === 0
    const written = pick(kanji) + pick(kanji) + (verb ? 'る' : '')
    const kana = pick(hira) + pick(hira) + pick(hira) + (verb ? 'る' : '')
    words.push(entry('w' + i, {
      japanese: [written + i.toString(36)],
      kana: [kana],
      reading: ['yomi' + i],
      chinese: (verb ? '動作' : '東西') + i,
      level: levels[i % 5],
      partOfSpeech: verb ? ['動詞', '五段動詞'] : ['名詞'],
      verbClass: verb ? 'godan' : null,
      examples: i % 7 ? [{ japanese: written + i.toString(36) + 'です。', chinese: '例句' + i }] : [],
    }))
  }
  const snapshot = {
    words, tombstones: [], history: [], days: {}, cards: {}, corrections: [], talks: [],
    meta: { dictSchema: 2, dictSyncedAt: Date.UTC(2026, 10, 3), level: 'N4' },
  }
  window.__chat = { complete: [], tools: [], calls: [] }
  const next = (list) => (list.length > 1 ? list.shift() : list[0])
  window.__fw = {
    async invoke(command, args) {
      window.__chat.calls.push(command)
      switch (command) {
        case 'db_snapshot':
          return snapshot
        case 'chat_complete':
          return next(window.__chat.complete)
        case 'chat_tools':
          return next(window.__chat.tools)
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
