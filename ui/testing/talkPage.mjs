// The talk session page outside the app, for its page test and its benchmark.

// Runs in the page before its scripts: a desktop bridge whose study database
// holds one current scenario (a resident's talk) with an optional saved
// transcript and earlier reports, and whose chat command answers each kind of
// tutor call with a fixed reply. `turns` builds a saved talk of that many rows.
export function installTalkBridge(opts) {
  const o = opts || {}
  const scenario = {
    id: 'pg1', createdAt: 1766800000000, request: '在居酒屋吧台和老闆娘聊天', level: 'N5', register: 'casual',
    title: '居酒屋のカウンターで', summary: '和老闆娘聊天', place: '駅前の居酒屋、金曜の夜',
    role: { name: '和子さん', gender: 'f', desc: '52 歲・居酒屋老闆娘，爽朗' }, you: '常來的台灣客人',
    goals: ['挨拶する', 'おすすめを聞く', '飲み物を注文する'], targets: ['焼き鳥', '生ビール', 'おすすめ'], twist: '',
    dialect: 'standard', setting: 'izakaya',
  }
  const gram = { state: 'idle', data: null, error: '' }
  const ai = (ruby, text, zh) => ({ kind: 'ai', ruby, text, zh, showZh: false, gram })
  const me = (segs, fb) => ({ kind: 'me', segs, fb, fbState: fb ? 'ready' : 'loading', fbError: '', prev: '', gram })
  const line1 = ai(
    [[{ t: 'いらっしゃい！' }], [{ t: '今日', r: 'きょう' }, { t: 'は' }, { t: '何', r: 'なに' }, { t: 'にする？' }]],
    'いらっしゃい！今日は何にする？', '歡迎光臨！今天要點什麼？',
  )
  const line2 = ai(
    [[{ t: '焼', r: 'や' }, { t: 'き' }, { t: '鳥', r: 'とり' }, { t: 'がおすすめだよ。' }], [{ t: '生', r: 'なま' }, { t: 'ビールもどう？' }]],
    '焼き鳥がおすすめだよ。生ビールもどう？', '推薦烤雞串喔。要不要也來杯生啤酒？',
  )
  const fb = {
    verdict: 'ok', said: 'おすすめは何ですか、焼き鳥', corrected: 'おすすめは何ですか。焼き鳥をください', natural: 'おすすめって何？焼き鳥ちょうだい',
    note: '點餐時用「〜をください」更完整。', zh: [{ zh: '烤雞串', ja: '焼き鳥' }],
  }
  let rows = [line1, me([['ja', 'おすすめは何ですか、'], ['zh', '烤雞串']], fb), line2]
  if (o.turns) {
    rows = []
    for (let i = 0; i < o.turns; i++) rows.push(i % 2 === 0 ? line2 : me([['ja', 'はい、お願いします'], ['zh', '第' + i + '句']], fb))
    if (rows[rows.length - 1].kind === 'me') rows.push(line2)
  }
  const transcript = {
    rows, done: [0, 1], used: ['おすすめ'], sugs: [{ ja: '生ビールをください', zh: '請給我生啤酒' }, { ja: '焼き鳥を二本ください', zh: '請給我兩串烤雞' }],
    ended: false, sel: 1, responseMs: rows.filter((r) => r.kind === 'me').map((_, i) => 1800 + 700 * (i % 3)), turns: [], evaluation: null,
    recorded: false, remembered: 0, at: Date.now() - 25 * 60000, free: false,
  }
  const score = (task, grammar, vocab, register) => ({ task, grammar, vocab, register })
  const reports = [
    { id: 'old1', at: 1, title: 'カフェで', level: 'N5', scores: score(3, 3, 4, 3), turns: 5, zh: 10, avgSec: 3 },
    { id: 'old2', at: 2, title: '駅で', level: 'N5', scores: score(3, 4, 3, 3), turns: 6, zh: 0, avgSec: 4 },
  ]
  const meta = {
    dictSchema: 2, level: 'N5', scenarios: [scenario], currentScenario: scenario.id, talkReports: reports,
  }
  if (o.saved !== false) meta.transcripts = { [scenario.id]: transcript }
  const word = (id, j, k, c) => ({
    id, legacyId: id, level: 'N5', chinese: c, japanese: [j], kana: [k], reading: [], partOfSpeech: ['名詞'],
    category: '', examples: [], verbClass: null, edited: false,
  })
  const snapshot = {
    words: [word('yakitori', '焼き鳥', 'やきとり', '烤雞串'), word('kyou', '今日', 'きょう', '今天')],
    tombstones: [], history: [], days: {}, cards: {}, corrections: [], talks: [], meta,
  }
  const replies = {
    next: { ruby: '{生|なま}ビールね、すぐ{持|も}ってくるよ！', zh: '生啤酒是吧，馬上來！', suggestions: [{ ja: 'ありがとうございます', zh: '謝謝' }], done: [1, 2, 3], end: false },
    judge: { verdict: 'natural', corrected: '生ビールをください', natural: '生ビールをください', note: '很自然！', zh: [] },
    hints: { keywords: '生ビール・ください', pattern: '〜をください', meaning: '點一杯生啤酒', model: '生ビールを一杯ください' },
    say: { options: [{ register: 'casual', ja: '生ビールちょうだい' }, { register: 'polite', ja: '生ビールをお願いします' }] },
    break: { parts: [{ ja: '焼き鳥', kana: 'やきとり', role: '名詞', zh: '烤雞串' }, { ja: 'が', kana: '', role: '格助詞', zh: '主語' }, { ja: 'おすすめ', kana: '', role: '名詞', zh: '推薦' }, { ja: 'だよ', kana: '', role: '助動詞＋終助詞', zh: '是喔' }], points: [{ k: '〜がおすすめ', v: '表示推薦的東西，常用在店家介紹。' }] },
    ask: { answer: '「ちょうだい」是比較隨興的說法，跟熟的老闆娘說沒問題；不熟的店用「ください」比較安全。', examples: [{ ja: '焼き鳥ちょうだい', zh: '給我烤雞串' }] },
    review: {
      scores: { task: 4, grammar: 3, vocab: 4, register: 3 },
      reasons: { task: '三個任務完成兩個', grammar: '助詞偶爾漏掉', vocab: '用到了目標字おすすめ', register: '對老闆娘可以更隨興' },
      level: 'N5 後段', levelWhy: '能用基本句型點餐與提問', summary: '整體溝通順利，能主動問推薦。下次試著把句子說完整。',
      strengths: [{ point: '主動詢問推薦', quote: 'おすすめは何ですか' }],
      fixes: [{ said: 'おすすめは何ですか、〔烤雞串〕', better: 'おすすめは何ですか。焼き鳥をください', why: '點餐要說出「〜をください」', kind: '文法' }],
      grammarUsed: ['〜は何ですか'], grammarNext: [{ ja: '〜にします', zh: '決定要〜', example: '焼き鳥にします' }],
      tryNext: [{ ja: 'もう一杯ください', zh: '再來一杯' }], practice: [{ mode: 'quiz', why: '複習點餐單字' }],
    },
    memory: { name: '', facts: ['台灣人', '喜歡烤雞串'], last: '點了烤雞串', promises: [] },
  }
  const kindOf = (messages) => {
    const system = messages[0]?.content ?? ''
    const last = messages[messages.length - 1]?.content ?? ''
    if (system.includes('You keep the memory')) return 'memory'
    if (system.includes('detailed review')) return 'review'
    if (system.includes('friendly Japanese tutor')) return 'ask'
    if (system.includes('Take it apart')) return 'break'
    if (last.includes('The learner wants to say:')) return 'say'
    if (system.includes('Give four hints')) return 'hints'
    if (last.includes('The learner said:')) return 'judge'
    return 'next'
  }
  // 0.1 s of silence at 8 kHz
  const wav = new Uint8Array(44 + 1600)
  new DataView(wav.buffer).setUint32(0, 0x52494646)
  window.__talk = { calls: [], writes: 0, holdNext: false, release: null, replies }
  window.__fw = {
    async invoke(command, args) {
      window.__talk.calls.push(command)
      switch (command) {
        case 'db_snapshot':
          return snapshot
        case 'db_write':
          window.__talk.writes++
          return null
        case 'chat_complete': {
          const kind = kindOf(args.messages)
          if (kind === 'next' && window.__talk.holdNext) await new Promise((go) => (window.__talk.release = go))
          return JSON.stringify(replies[kind])
        }
        case 'config_status':
          return { voiceReady: !!o.voice }
        case 'mic_permission':
          return 'granted'
        case 'stop_recording':
          return new Uint8Array(wav).buffer
        case 'stt_transcribe':
          return { segments: [{ lang: 'ja', text: '生ビールを' }, { lang: 'zh', text: '一杯' }], model: 'main', backup: false }
        case 'tts_speak':
          return new Uint8Array(wav).buffer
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
  localStorage.setItem('tv.talkAutoplay', o.voice ? '1' : '0')
  if (o.voice) localStorage.setItem('tv.autoSend', '0')
}
