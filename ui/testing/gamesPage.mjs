// The practice games outside the app, for their page test: a desktop bridge
// with a small N5 lexicon, due cards and corrections, a microphone that hears
// one line, silent speech, and chat replies picked by the prompt's task.
export function installGamesBridge() {
  const entry = (id, ja, kana, zh, f = {}) => ({
    id, legacyId: id, level: 'N5', chinese: zh, japanese: [ja], kana: [kana], reading: [id], partOfSpeech: ['名詞'],
    category: '日常', examples: [], verbClass: null, edited: false, ...f,
  })
  const ex = (japanese, chinese) => [{ japanese, chinese }]
  const words = [
    entry('neko', '猫', 'ねこ', '貓', { category: '動物', examples: ex('うちの猫は毎朝早く起きます。', '我家的貓每天早上很早起床。') }),
    entry('inu', '犬', 'いぬ', '狗', { category: '動物', examples: ex('犬と公園を散歩しました。', '和狗在公園散步了。') }),
    entry('eki', '駅', 'えき', '車站', { category: '交通', examples: ex('駅の前で友達を待っています。', '在車站前等朋友。') }),
    entry('mizu', '水', 'みず', '水；開水', { category: '飲食', examples: ex('冷たい水を一杯ください。', '請給我一杯冰水。') }),
    entry('hon', '本', 'ほん', '書', { category: '學習', examples: ex('図書館で本を三冊借りました。', '在圖書館借了三本書。') }),
    entry('yama', '山', 'やま', '山；山岳', { category: '自然', examples: ex('週末は家族と山に登ります。', '週末和家人去爬山。') }),
    entry('kawa', '川', 'かわ', '河川', { category: '自然', examples: ex('川の水はとてもきれいです。', '河水非常乾淨。') }),
    entry('tenki', '天気', 'てんき', '天氣', { category: '自然', examples: ex('今日はいい天気ですね。', '今天天氣真好呢。') }),
    entry('koohii', 'コーヒー', 'こーひー', '咖啡', { category: '飲食', examples: ex('毎朝コーヒーを飲みます。', '每天早上喝咖啡。') }),
    entry('taberu', '食べる', 'たべる', '吃', { partOfSpeech: ['動詞'], verbClass: 'ichidan', category: '飲食', examples: ex('昼ご飯に何を食べますか。', '午餐要吃什麼？') }),
    entry('nomu', '飲む', 'のむ', '喝', { partOfSpeech: ['動詞'], verbClass: 'godan', category: '飲食', examples: ex('お茶を飲みながら話しましょう。', '邊喝茶邊聊吧。') }),
    entry('iku', '行く', 'いく', '去', { partOfSpeech: ['動詞'], verbClass: 'godan', category: '移動', examples: ex('明日は電車で学校へ行きます。', '明天搭電車去學校。') }),
  ]
  const card = { due: '2020-01-01', interval: 1, ease: 2.5, reps: 1, lapses: 0, last: '2019-12-31' }
  const snapshot = {
    words, tombstones: [], history: [], days: {}, corrections: [
      { said: '昨日は友達と映画を見るました。', better: '昨日は友達と映画を見ました。', at: 3 },
      { said: '駅はどこにありますか、教えるください。', better: '駅はどこにありますか、教えてください。', at: 2 },
    ], talks: [],
    cards: { neko: card, inu: card, eki: card },
    meta: { dictSchema: 2, level: 'N5', profile: { name: '林美玲', color: '#2f9c95' } },
  }
  const status = {
    voiceProvider: 'aistudio', voiceReady: true, aiStudioKeySet: true, vertexKeySet: false, vertexProject: '',
    ttsModel: 'tts', sttModel: 'stt', commandCodeKeySet: true, commandCodeModel: 'm', openrouterKeySet: false, openrouterModel: 'm',
    claudeKeySet: false, claudeModel: 'm', chatProvider: 'commandcode', chatReady: true, geminiChatModel: 'm',
    carefulProvider: 'commandcode', carefulModel: 'm', carefulReady: true, path: '/tmp/secrets.json',
  }
  const wav = () => {
    const n = 1600
    const b = new DataView(new ArrayBuffer(44 + n * 2))
    const s = (o, t) => [...t].forEach((c, i) => b.setUint8(o + i, c.charCodeAt(0)))
    s(0, 'RIFF'); b.setUint32(4, 36 + n * 2, true); s(8, 'WAVE'); s(12, 'fmt ')
    b.setUint32(16, 16, true); b.setUint16(20, 1, true); b.setUint16(22, 1, true); b.setUint32(24, 16000, true)
    b.setUint32(28, 32000, true); b.setUint16(32, 2, true); b.setUint16(34, 16, true); s(36, 'data'); b.setUint32(40, n * 2, true)
    return b.buffer
  }
  const replies = [
    ['register-conversion', { items: [
      { source: '明日、会社に行く。', zh: '明天去公司。', from: 'plain', to: 'polite', context: '對同事說', answer: '明日、会社に行きます。', point: '行く→行きます' },
      { source: '社長は何時に来ますか。', zh: '社長幾點來？', from: 'polite', to: 'sonkei', context: '對秘書說', answer: '社長は何時にいらっしゃいますか。', point: '来る→いらっしゃる' },
      { source: '私が資料を見ます。', zh: '我來看資料。', from: 'polite', to: 'kenjo', context: '對客戶說', answer: '私が資料を拝見します。', point: '見る→拝見する' },
    ] }],
    ['rewrote a sentence', { verdict: 'acceptable', model: '明日、会社に行きます。', note: '動詞改成ます形就對了' }],
    ['error-spotting', { items: [
      { tokens: ['私は', '図書館', 'に', '本を', '読みます。'], wrong: 2, wrong_token: 'に', fix: 'で', corrected: '', reading: 'わたしはとしょかんでほんをよみます。', zh: '我在圖書館看書。', kind: 'particle', why: '動作發生的場所用「で」' },
      { tokens: ['昨日', '友達と', '映画を', '見ます。'], wrong: 3, wrong_token: '見ます。', fix: '見ました。', corrected: '', reading: 'きのうともだちとえいがをみました。', zh: '昨天和朋友看了電影。', kind: 'conjugation', why: '昨天要用過去式' },
      { tokens: ['駅', 'まで', '歩いて', '十分', 'です。'], wrong: 0, wrong_token: '駅', fix: '駅', corrected: '', reading: '', zh: 'x', kind: 'word', why: 'x' },
      { tokens: ['水を', '一杯', 'ください', 'ね。'], wrong: 3, wrong_token: 'ね。', fix: '。', corrected: '', reading: 'みずをいっぱいください。', zh: '請給我一杯水。', kind: 'word', why: '請求時不加「ね」' },
    ] }],
    ['using a given word', { score: 4, used: true, corrected: 'うちの猫はよく寝ます。', natural: 'うちの猫はよく寝ています。', note: '「寝ています」表示習慣狀態更自然' }],
    ['listening dramas', {
      title: '週末の予定', setting: '大學同學在教室聊週末', a: { name: '田中', gender: 'f' }, b: { name: '佐藤', gender: 'm' },
      lines: [
        { who: 'A', ja: '佐藤さん、週末は何をしますか。', zh: '佐藤，週末要做什麼？' },
        { who: 'B', ja: '土曜日に山に登るつもりです。', zh: '打算星期六去爬山。' },
        { who: 'A', ja: 'いいですね。何時に出発しますか。', zh: '真好。幾點出發？' },
        { who: 'B', ja: '朝七時に駅で集合です。', zh: '早上七點在車站集合。' },
        { who: 'A', ja: '私も行ってもいいですか。', zh: '我也可以去嗎？' },
        { who: 'B', ja: 'もちろん。お弁当を持ってきてください。', zh: '當然。請帶便當來。' },
      ],
      questions: [
        { q: '佐藤星期六要做什麼？', options: ['爬山', '看電影', '去海邊', '打工'], answer: 0, answer_text: '爬山', why: '第二句說要去爬山' },
        { q: '幾點集合？', options: ['六點', '七點', '八點', '九點'], answer: 1, answer_text: '七點', why: '第四句說七點集合' },
        { q: '田中要帶什麼？', options: ['水', '相機', '便當', '雨傘'], answer: 2, answer_text: '便當', why: '最後一句請她帶便當' },
      ],
    }],
    ['short speaking drills', { items: [
      { situation: '在便利商店結帳，店員問你', gender: 'f', line: 'お弁当、温めますか。', zh: '便當要加熱嗎？', replies: [{ ja: 'はい、お願いします。', zh: '好，麻煩了。' }, { ja: 'いいえ、大丈夫です。', zh: '不用了。' }] },
      { situation: '同事在茶水間跟你聊天', gender: 'm', line: '週末、どこか行きましたか。', zh: '週末有去哪裡嗎？', replies: [{ ja: '山に行きました。', zh: '去了山上。' }] },
      { situation: '路人向你問路', gender: 'm', line: 'すみません、駅はどこですか。', zh: '不好意思，車站在哪裡？', replies: [{ ja: 'まっすぐ行って右です。', zh: '直走右轉。' }] },
    ] }],
    ['one-turn speaking drill', { meaning: 4, grammar: 4, wording: 3, better: 'はい、温めてください。', note: '回答得很清楚' }],
    ['speaking coach', { meaning: 4, grammar: 3, wording: 4, natural: 'うちの猫は毎朝早く起きます。', note: '「早く」放在動詞前面' }],
  ]
  window.__gameWords = words
  window.__fw = {
    async invoke(command, args) {
      switch (command) {
        case 'db_snapshot':
          return snapshot
        case 'config_status':
          return status
        case 'chat_complete': {
          const system = args.messages[0].content
          const hit = replies.find(([k]) => system.includes(k))
          if (!hit) throw '沒有這種題目'
          return JSON.stringify(hit[1])
        }
        case 'tts_speak':
          return wav()
        case 'mic_permission':
          return 'granted'
        case 'stop_recording':
          return wav()
        case 'stt_transcribe':
          return { segments: [{ lang: 'ja', text: 'うちの猫は毎朝起きます' }], model: 'stt', backup: false }
        case 'plugin:app|version':
          return '1.0.2'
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
