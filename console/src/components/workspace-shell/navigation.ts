// The sidebar's navigation groups, in order.

import type { IconName } from "../ui/icons";

export interface NavItem {
  label: string;
  to: string;
  icon: IconName;
  adminOnly?: boolean;
  external?: boolean;
}

export interface NavGroup {
  heading: string;
  items: NavItem[];
}

export const NAV_GROUPS: NavGroup[] = [
  {
    heading: "Communication & Inbox",
    items: [
      { label: "Shared Inbox", to: "/inbox", icon: "inbox" },
      { label: "Contacts", to: "/contacts", icon: "users" },
      { label: "Audience", to: "/audience", icon: "audience" },
      { label: "Broadcast Campaigns", to: "/campaigns", icon: "broadcast" },
      { label: "Message Templates", to: "/templates", icon: "template" },
      { label: "Canned Responses", to: "/canned-responses", icon: "reply" },
      { label: "Analytics", to: "/analytics", icon: "chart" },
    ],
  },
  {
    heading: "Arattai Platform Suite",
    items: [
      { label: "Brand Asset Studio", to: "/brand-studio", icon: "brand" },
      { label: "In-Chat Mini-Apps", to: "/miniapps", icon: "apps" },
      { label: "Display Name & KYC", to: "/verification", icon: "badge" },
      { label: "Channel Telemetry", to: "/telemetry", icon: "pulse" },
      { label: "Arattai Connection", to: "/settings/arattai", icon: "plug", adminOnly: true },
    ],
  },
  {
    heading: "Workspace Admin",
    items: [
      { label: "My Profile", to: "/settings/profile", icon: "user" },
      { label: "Team & Roles", to: "/settings/team", icon: "team", adminOnly: true },
      { label: "Webhooks", to: "/settings/webhooks", icon: "webhook", adminOnly: true },
      { label: "Developer Docs", to: "/docs", icon: "book", external: true },
    ],
  },
];

/** An item is active when the path is its target or lies below it. */
export function isNavItemActive(pathname: string, target: string): boolean {
  return pathname === target || pathname.startsWith(`${target}/`);
}
