// How what the service answers is merged into what the inbox already holds. Records that did
// not change keep their identity, so rows and bubbles that did not change are not drawn again.

import { PAGE_SIZE, type ShownConversation, type ShownMessage } from "./model";

export function byNewestActivity(a: ShownConversation, b: ShownConversation): number {
  return b.lastMessageAt - a.lastMessageAt;
}

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((item, i) => sameValue(item, b[i]));
  if (a && b && typeof a === "object" && typeof b === "object") {
    try {
      return JSON.stringify(a) === JSON.stringify(b);
    } catch {
      return false;
    }
  }
  return false;
}

function sameRecord<T extends object>(a: T, b: T): boolean {
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  for (const key of keys) {
    if (!sameValue((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key])) return false;
  }
  return true;
}

/** The new version of a held conversation: it keeps the loaded messages, and a window it already knew when the service gives none. */
function refreshedConversation(held: ShownConversation | undefined, fresh: ShownConversation): ShownConversation {
  if (!held) return fresh;
  // Without a window end from the service, the 48-hour default counts from the first load.
  const next: ShownConversation = {
    ...fresh,
    messages: held.messages,
    sessionExpiresAt: fresh.windowKnown ? fresh.sessionExpiresAt : held.sessionExpiresAt,
  };
  return sameRecord(held, next) ? held : next;
}

/**
 * The first page of the list merged into the held one. `replace` (the first load, or nothing
 * held yet) lets the page stand for the list; a refresh replaces the held conversations that
 * came back, puts the new ones in front and leaves the others as they are. Newest first.
 */
export function mergeConversationPage(held: ShownConversation[], page: ShownConversation[], replace: boolean): ShownConversation[] {
  const heldById = new Map(held.map((c) => [c.id, c]));
  if (replace || held.length === 0) {
    return dedupe(page.map((c) => refreshedConversation(heldById.get(c.id), c))).sort(byNewestActivity);
  }
  const pageById = new Map(page.map((c) => [c.id, c]));
  const added = dedupe(page.filter((c) => !heldById.has(c.id)));
  const kept = held.map((c) => {
    const fresh = pageById.get(c.id);
    return fresh ? refreshedConversation(c, fresh) : c;
  });
  const merged = [...added, ...kept].sort(byNewestActivity);
  return merged.length === held.length && merged.every((c, i) => c === held[i]) ? held : merged;
}

/** An older page appended: conversations not held yet, newest first. */
export function appendConversationPage(held: ShownConversation[], page: ShownConversation[]): ShownConversation[] {
  const ids = new Set(held.map((c) => c.id));
  const added = dedupe(page.filter((c) => !ids.has(c.id)));
  if (added.length === 0) return held;
  return [...held, ...added].sort(byNewestActivity);
}

function dedupe<T extends { id: string }>(items: T[]): T[] {
  const seen = new Set<string>();
  return items.filter((item) => (seen.has(item.id) ? false : (seen.add(item.id), true)));
}

/** Whether a page answer leaves more pages to ask for: a full page, and `hasMore` not false. */
export function pageLeavesMore(count: number, hasMore: unknown, pageSize = PAGE_SIZE): boolean {
  return count >= pageSize && hasMore !== false;
}

/**
 * A refresh of the newest messages merged into the held history: a held message that came
 * back is replaced by the new version but keeps its local reactions; held messages that did
 * not come back stay; the others are added in time order (new ones therefore at the end).
 */
export function mergeMessageRefresh(held: ShownMessage[], fresh: ShownMessage[]): ShownMessage[] {
  if (fresh.length === 0) return held;
  const freshById = new Map(fresh.map((m) => [m.id, m]));
  let changed = false;
  const result = held.map((m) => {
    const next = freshById.get(m.id);
    if (!next) return m;
    const candidate = { ...next, reactions: m.reactions };
    if (sameRecord(m, candidate)) return m;
    changed = true;
    return candidate;
  });
  const heldIds = new Set(held.map((m) => m.id));
  for (const message of dedupe(fresh)) {
    if (heldIds.has(message.id)) continue;
    changed = true;
    insertInTimeOrder(result, message);
  }
  return changed ? result : held;
}

/** Inserts after the last message that is not later, so that equal times keep arrival order. */
function insertInTimeOrder(list: ShownMessage[], message: ShownMessage): void {
  let index = list.length;
  while (index > 0 && list[index - 1].createdAt > message.createdAt) index -= 1;
  list.splice(index, 0, message);
}

/** An older page put in front of the history; messages already held are skipped. */
export function prependOlderMessages(held: ShownMessage[], older: ShownMessage[]): ShownMessage[] {
  const ids = new Set(held.map((m) => m.id));
  const added = dedupe(older.filter((m) => !ids.has(m.id)));
  return added.length ? [...added, ...held] : held;
}

/** The cursor for the page before the held history: the oldest stored message's time and id. */
export function olderPageCursor(held: ShownMessage[]): { before: number; beforeId: string } | null {
  const oldest = held.find((m) => !isLocalId(m.id));
  return oldest ? { before: oldest.createdAt, beforeId: oldest.id } : null;
}

/** Messages made here before the service answered carry a temporary "m_" id. */
export function isLocalId(id: string): boolean {
  return id.startsWith("m_");
}

/** A temporary id "m_" + the time in milliseconds, made unique among the held ones. */
export function temporaryId(now: number, held: { id: string }[]): string {
  const taken = new Set(held.map((m) => m.id));
  let id = `m_${now}`;
  for (let n = 1; taken.has(id); n += 1) id = `m_${now}_${n}`;
  return id;
}

/** The completion of a send: the local copy takes the stored id, or is dropped when a refresh already shows that id. */
export function settleLocalMessage(
  held: ShownMessage[],
  localId: string,
  storedId: string | null,
  patch: Partial<ShownMessage>,
): ShownMessage[] {
  const index = held.findIndex((m) => m.id === localId);
  if (index < 0) return held;
  if (storedId && held.some((m) => m.id === storedId)) return held.filter((m) => m.id !== localId);
  const next = [...held];
  next[index] = { ...held[index], ...patch, ...(storedId ? { id: storedId } : {}) };
  return next;
}
