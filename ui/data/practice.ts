// The practice modes every page, prompt and counter speaks of.

export interface PracticeMode {
  key: string
  /** one kanji shown as the mode's mark */
  mono: string
  name: string
  desc: string
}

const mode = (key: string, mono: string, name: string, desc: string): PracticeMode => ({ key, mono, name, desc })

export const practiceModes: readonly (readonly [string, readonly PracticeMode[]])[] = [
  [
    '認字與記憶',
    [
      mode('quiz', '択', '四選一', '看中文選日文'),
      mode('kana', '仮', '假名拼寫', '逐字即時對錯'),
      mode('match', '対', '配對', '日文與中文配成一對'),
      mode('cloze', '空', '例句填空', '在語境裡選字'),
    ],
  ],
  [
    '聽力',
    [
      mode('listen', '聴', '聽音辨字', '聽發音選單字'),
      mode('dict', '書', '聽寫', '聽例句逐字寫下'),
      mode('drama', '劇', '聽力劇場', '雙人短劇與理解題'),
    ],
  ],
  [
    '口說',
    [
      mode('shadow', '影', '影子跟讀', '跟讀並比對轉寫'),
      mode('instant', '瞬', '瞬間口說', '限時說出日文並打分'),
      mode('mini', '話', '迷你對話', '一回合接話'),
      mode('redo', '再', '錯句重練', '重說你講錯的句子'),
    ],
  ],
  [
    '文法與產出',
    [
      mode('order', '並', '重組句子', '排出正確語序'),
      mode('conj', '活', '動詞變化', 'て形、ない形、可能形'),
      mode('reg', '敬', '語域轉換', '普通形與敬語互換'),
      mode('spot', '誤', '找錯處', '點出句子裡的錯誤'),
      mode('make', '作', '造句挑戰', '用指定單字造句'),
    ],
  ],
]

const allModes = practiceModes.flatMap(([, modes]) => modes)

/** Modes that have a game: every mode of the catalogue. */
export const playableModes: ReadonlySet<string> = new Set(allModes.map((m) => m.key))

export function modeName(key: string): string {
  return allModes.find((m) => m.key === key)?.name ?? key
}

/** The playable modes as one line for AI prompts. */
export const modeList: string = allModes
  .filter((m) => playableModes.has(m.key))
  .map((m) => `${m.key} (${m.name}: ${m.desc})`)
  .join(', ')
