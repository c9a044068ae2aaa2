// The canned-response menu that opens while the composer text ends with "/" and a shortcut.

import { Link } from "react-router-dom";
import { matchCountText, type CannedResponse } from "./canned";

export function SlashMenu({
  query,
  matches,
  highlight,
  onHighlight,
  onPick,
}: {
  query: string;
  matches: CannedResponse[];
  highlight: number;
  onHighlight: (index: number) => void;
  onPick: (response: CannedResponse) => void;
}) {
  return (
    <div className="inbox-slash" role="dialog" aria-label="Canned responses">
      <div className="inbox-slash-head">
        <span>{matchCountText(matches.length)}</span>
        <span className="inbox-slash-hint">Use ↑ ↓ • Enter • Esc</span>
        <Link to="/canned-responses">Manage →</Link>
      </div>
      {matches.length === 0 ? (
        <div className="inbox-slash-empty">
          <p>{`No canned reply matching /${query}.`}</p>
          <Link to="/canned-responses">+ Create new canned response</Link>
        </div>
      ) : (
        <ul role="listbox" aria-label="Matching canned responses">
          {matches.map((response, index) => (
            <li
              key={response.id}
              role="option"
              aria-selected={index === highlight}
              className={index === highlight ? "active" : ""}
              onMouseEnter={() => onHighlight(index)}
              onMouseDown={(event) => {
                // keep the composer's focus; the pick happens on release
                event.preventDefault();
              }}
              onClick={() => onPick(response)}
            >
              <span className="inbox-slash-shortcut">/{response.shortcut}</span>
              <span className="inbox-slash-title">{response.title}</span>
              {response.type !== "TEXT" ? <span className="inbox-tag">{response.type}</span> : null}
              <span className="inbox-slash-message">{response.message}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
