// Text folding shared by the games that compare what the learner wrote or said.

const markOrSpace = /[\s\p{P}\p{S}]/gu

/** NFKC without white space, punctuation or symbols. */
export function normalize(text: string): string {
  return text.normalize('NFKC').replace(markOrSpace, '')
}

export function toHiragana(text: string): string {
  return text.replace(/[\u30a1-\u30f6]/g, (c) => String.fromCharCode(c.charCodeAt(0) - 0x60))
}

const kanaRange = /^[\u3041-\u309f\u30a0-\u30ffー]$/u

export function isKanaChar(ch: string): boolean {
  return kanaRange.test(ch)
}

/** Only hiragana and the long-vowel mark. */
export function isHiraganaOnly(text: string): boolean {
  return text !== '' && /^[\u3041-\u3096ー]+$/u.test(text)
}

export const codePoints = (text: string): number => Array.from(text).length
