// Line icons of the inbox, drawn inline like the shell's.

import { LineIcon } from "../../components/ui/icons";

export type InboxIconName =
  | "search"
  | "plus"
  | "smile"
  | "paperclip"
  | "pin"
  | "map"
  | "list"
  | "template"
  | "apps"
  | "slash"
  | "send"
  | "more"
  | "download"
  | "copy"
  | "info"
  | "trash"
  | "reply"
  | "check"
  | "checks"
  | "close"
  | "image"
  | "file"
  | "audio"
  | "video"
  | "clock"
  | "chevron"
  | "lock"
  | "crosshair"
  | "external"
  | "alert"
  | "chat";

const PATHS: Record<InboxIconName, string> = {
  search: "M11 18a7 7 0 1 0 0-14 7 7 0 0 0 0 14M21 21l-5-5",
  plus: "M12 5v14M5 12h14",
  smile: "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18M8 14s1.5 2 4 2 4-2 4-2M9 9.5h.01M15 9.5h.01",
  paperclip: "M21 11.5l-8.6 8.6a5 5 0 0 1-7.1-7.1l8.6-8.6a3.3 3.3 0 0 1 4.7 4.7l-8.6 8.6a1.7 1.7 0 0 1-2.4-2.4l7.9-7.9",
  pin: "M12 17v5M8 3h8l-1 6 3 4H6l3-4z",
  map: "M12 21s-7-6.2-7-11.5A7 7 0 0 1 19 9.5C19 14.8 12 21 12 21M12 12a2.5 2.5 0 1 0 0-5 2.5 2.5 0 0 0 0 5",
  list: "M9 6h11M9 12h11M9 18h11M4 6h.01M4 12h.01M4 18h.01",
  template: "M5 3h10l4 4v14H5zM14 3v5h5M8 13h8M8 17h5",
  apps: "M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h6v6h-6z",
  slash: "M15 4L9 20",
  send: "M4 12l16-8-6 16-2.5-6.5z",
  more: "M12 6h.01M12 12h.01M12 18h.01",
  download: "M12 4v11M7 10l5 5 5-5M5 20h14",
  copy: "M9 9h11v11H9zM5 15H4V4h11v1",
  info: "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18M12 11v5M12 8h.01",
  trash: "M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3",
  reply: "M9 14L4 9l5-5M4 9h11a5 5 0 0 1 5 5v5",
  check: "M5 12l5 5 9-10",
  checks: "M2 12l5 5 9-10M10 16l1 1 9-10",
  close: "M6 6l12 12M18 6L6 18",
  image: "M4 4h16v16H4zM4 16l5-5 4 4 3-3 4 4M15 9h.01",
  file: "M6 3h8l5 5v13H6zM14 3v5h5",
  audio: "M9 18V6l10-2v12M9 18a3 3 0 1 1-6 0 3 3 0 0 1 6 0M19 16a3 3 0 1 1-6 0 3 3 0 0 1 6 0",
  video: "M3 6h12v12H3zM15 10l6-3v10l-6-3",
  clock: "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18M12 7v5l3 2",
  chevron: "M8 10l4 4 4-4",
  lock: "M5 11h14v10H5zM8 11V7a4 4 0 1 1 8 0v4",
  crosshair: "M12 20a8 8 0 1 0 0-16 8 8 0 0 0 0 16M12 2v4M12 18v4M2 12h4M18 12h4",
  external: "M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5",
  alert: "M12 3l10 18H2zM12 10v4M12 17.5v.5",
  chat: "M4 5h16v11H8l-4 4z",
};

export function InboxIcon({ name, size = 18 }: { name: InboxIconName; size?: number }) {
  return <LineIcon d={PATHS[name]} size={size} />;
}
