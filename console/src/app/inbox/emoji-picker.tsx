// The emoji picker: a search box, the recent row and nine categories.

import { useEffect, useMemo, useRef, useState } from "react";
import { noEmojiText, searchEmojis } from "./emoji";

export function EmojiPicker({ recent, onPick, onClose }: { recent: string[]; onPick: (emoji: string) => void; onClose: () => void }) {
  const [query, setQuery] = useState("");
  const box = useRef<HTMLDivElement>(null);
  const closer = useRef(onClose);
  closer.current = onClose;
  const categories = useMemo(() => searchEmojis(query), [query]);

  useEffect(() => {
    const onPress = (event: MouseEvent) => {
      const target = event.target as Element | null;
      if (box.current?.contains(target) || target?.closest?.("[data-emoji-toggle]")) return;
      closer.current();
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") closer.current();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, []);

  const button = (emoji: string, key: string, label?: string) => (
    <button
      key={key}
      type="button"
      className="inbox-emoji"
      title={label ?? emoji}
      aria-label={label ?? emoji}
      onMouseDown={(event) => event.preventDefault()}
      onClick={() => onPick(emoji)}
    >
      {emoji}
    </button>
  );

  return (
    <div className="inbox-emoji-picker" ref={box} role="dialog" aria-label="Emoji picker">
      <input
        type="search"
        className="input"
        placeholder="Search all emojis..."
        value={query}
        onChange={(event) => setQuery(event.target.value)}
        autoFocus
      />
      <div className="inbox-emoji-scroll">
        {!query.trim() ? (
          <section>
            <h3>Recent</h3>
            <div className="inbox-emoji-grid">{recent.map((emoji, i) => button(emoji, `recent-${i}-${emoji}`))}</div>
          </section>
        ) : null}
        {categories.length === 0 ? (
          <p className="inbox-emoji-none">{noEmojiText(query)}</p>
        ) : (
          categories.map((category) => (
            <section key={category.name}>
              <h3>{category.name}</h3>
              <div className="inbox-emoji-grid">
                {category.emojis.map((emoji) => button(emoji.char, `${category.name}-${emoji.char}`, `${emoji.char} ${emoji.keywords}`))}
              </div>
            </section>
          ))
        )}
      </div>
    </div>
  );
}
