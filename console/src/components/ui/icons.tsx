// Small line icons drawn inline, so no icon font or image is downloaded.

type IconName =
  | "inbox"
  | "users"
  | "audience"
  | "broadcast"
  | "template"
  | "reply"
  | "chart"
  | "brand"
  | "apps"
  | "badge"
  | "pulse"
  | "plug"
  | "user"
  | "team"
  | "webhook"
  | "book"
  | "dashboard"
  | "logout"
  | "sun"
  | "moon"
  | "monitor"
  | "check"
  | "chevron"
  | "close"
  | "bell"
  | "mail"
  | "lock"
  | "shield"
  | "fingerprint"
  | "alert"
  | "external"
  | "copy"
  | "share";

const PATHS: Record<IconName, string> = {
  inbox: "M3 13h4l2 3h6l2-3h4M5 5h14l2 8v6H3v-6z",
  users: "M16 19v-1a4 4 0 0 0-4-4H7a4 4 0 0 0-4 4v1M9.5 10a3 3 0 1 0 0-6 3 3 0 0 0 0 6M21 19v-1a4 4 0 0 0-3-3.9M16 4.1a3 3 0 0 1 0 5.8",
  audience: "M4 6h16M4 12h10M4 18h6M17 15l2 2 3-4",
  broadcast: "M3 11v2a1 1 0 0 0 1 1h2l5 4V6L6 10H4a1 1 0 0 0-1 1zM15 9a4 4 0 0 1 0 6M18 6a8 8 0 0 1 0 12",
  template: "M5 3h10l4 4v14H5zM14 3v5h5M8 13h8M8 17h5",
  reply: "M9 14L4 9l5-5M4 9h11a5 5 0 0 1 5 5v5",
  chart: "M4 20V10M10 20V4M16 20v-7M22 20H2",
  brand: "M12 3l2.6 5.3 5.9.9-4.3 4.1 1 5.8L12 16.4 6.8 19.1l1-5.8L3.5 9.2l5.9-.9z",
  apps: "M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h6v6h-6z",
  badge: "M12 3l7 3v5c0 5-3 8-7 10-4-2-7-5-7-10V6zM9 12l2 2 4-4",
  pulse: "M3 12h4l3-7 4 14 3-7h4",
  plug: "M9 2v6M15 2v6M6 8h12v3a6 6 0 0 1-12 0zM12 17v5",
  user: "M20 21v-1a5 5 0 0 0-5-5H9a5 5 0 0 0-5 5v1M12 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8",
  team: "M17 21v-2a4 4 0 0 0-4-4H5a4 4 0 0 0-4 4v2M9 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8M23 21v-2a4 4 0 0 0-3-3.9",
  webhook: "M9 7a3 3 0 1 1 4.5 2.6L16 14M6.5 18a3 3 0 1 1 2.5-4.7h6.5M17.5 18a3 3 0 1 1-2.6-4.5L12 8",
  book: "M4 4h11a4 4 0 0 1 4 4v12H8a4 4 0 0 1-4-4zM4 16a4 4 0 0 1 4-4h11",
  dashboard: "M4 4h7v9H4zM13 4h7v5h-7zM13 11h7v9h-7zM4 15h7v5H4z",
  logout: "M15 4h4a1 1 0 0 1 1 1v14a1 1 0 0 1-1 1h-4M10 17l-5-5 5-5M5 12h11",
  sun: "M12 17a5 5 0 1 0 0-10 5 5 0 0 0 0 10M12 1v2M12 21v2M4.2 4.2l1.4 1.4M18.4 18.4l1.4 1.4M1 12h2M21 12h2M4.2 19.8l1.4-1.4M18.4 5.6l1.4-1.4",
  moon: "M21 12.8A9 9 0 1 1 11.2 3a7 7 0 0 0 9.8 9.8",
  monitor: "M3 4h18v12H3zM8 20h8M12 16v4",
  check: "M5 12l5 5 9-10",
  chevron: "M8 10l4 4 4-4",
  close: "M6 6l12 12M18 6L6 18",
  bell: "M18 8a6 6 0 1 0-12 0c0 7-3 9-3 9h18s-3-2-3-9M13.7 21a2 2 0 0 1-3.4 0",
  mail: "M3 5h18v14H3zM3 6l9 7 9-7",
  lock: "M5 11h14v10H5zM8 11V7a4 4 0 1 1 8 0v4",
  shield: "M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z",
  fingerprint: "M12 11v3a8 8 0 0 1-2 5.3M8 7.7A6 6 0 0 1 18 12v1M6 12a6 6 0 0 1 .7-2.8M16 14.5a12 12 0 0 1-1.4 5M4 15.5V12a8 8 0 0 1 13.7-5.6M12 7a5 5 0 0 0-5 5v1.5",
  alert: "M12 3l10 18H2zM12 10v4M12 17.5v.5",
  external: "M14 4h6v6M20 4l-9 9M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5",
  copy: "M9 9h11v11H9zM5 15H4V4h11v1",
  share: "M4 12v7a1 1 0 0 0 1 1h14a1 1 0 0 0 1-1v-7M16 6l-4-4-4 4M12 2v13",
};

/** One line icon: a 24×24 stroked path, sized to `size` pixels, hidden from assistive technology. */
export function LineIcon({ d, size = 18 }: { d: string; size?: number }) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth="1.8"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d={d} />
    </svg>
  );
}

export function Icon({ name, size = 18 }: { name: IconName; size?: number }) {
  return <LineIcon d={PATHS[name]} size={size} />;
}

export type { IconName };
