// The emoji picker's rules: search across categories, the recent row, and inserting at the caret.

import { localStore } from "../../lib/storage";
import { DEFAULT_RECENT_EMOJIS, EMOJI_CATEGORIES, type EmojiCategory } from "./emoji-table";
import { INBOX_KEYS } from "./inbox-storage";

export const RECENT_LIMIT = 16;

/** Categories filtered by keyword or character; categories left empty are dropped. */
export function searchEmojis(query: string, categories: EmojiCategory[] = EMOJI_CATEGORIES): EmojiCategory[] {
  const trimmed = query.trim().toLowerCase();
  if (!trimmed) return categories;
  return categories
    .map((c) => ({ ...c, emojis: c.emojis.filter((e) => e.keywords.toLowerCase().includes(trimmed) || e.char.includes(query.trim())) }))
    .filter((c) => c.emojis.length > 0);
}

export function noEmojiText(query: string): string {
  return `No emojis found for “${query}”`;
}

export function withRecent(recent: string[], emoji: string): string[] {
  return [emoji, ...recent.filter((e) => e !== emoji)].slice(0, RECENT_LIMIT);
}

export function readRecentEmojis(): string[] {
  const stored = localStore.readJson(INBOX_KEYS.recentEmojis);
  if (Array.isArray(stored)) {
    const list = stored.filter((e): e is string => typeof e === "string" && e.length > 0).slice(0, RECENT_LIMIT);
    if (list.length) return list;
  }
  return [...DEFAULT_RECENT_EMOJIS];
}

export function saveRecentEmojis(list: string[]): void {
  localStore.writeJson(INBOX_KEYS.recentEmojis, list.slice(0, RECENT_LIMIT));
}

/** Text with `insert` put at the caret, replacing the selection; the caret lands after it. */
export function insertAtCaret(text: string, start: number, end: number, insert: string): { text: string; caret: number } {
  const from = Math.max(0, Math.min(start, text.length));
  const to = Math.max(from, Math.min(end, text.length));
  return { text: text.slice(0, from) + insert + text.slice(to), caret: from + insert.length };
}
