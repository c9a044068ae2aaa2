// Every console path and the page that answers it. The sign-in and onboarding screens load
// on demand, so the first load carries only the frame and the page asked for.

import { lazy, Suspense, type ComponentType, type LazyExoticComponent } from "react";
import type { RouteObject } from "react-router-dom";
import { LoadingScreen } from "../components/loading-screen";
import { WorkspaceShell } from "../components/workspace-shell";
import ErrorPage from "./error-page";
import NotFoundPage from "./not-found";
import PageRoot from "./root";
import DashboardPage from "./dashboard/page";
import InboxPage from "./inbox/page";
import ContactsPage from "./contacts/page";
import AudiencePage from "./audience/page";
import CampaignsPage from "./campaigns/page";
import TemplatesPage from "./templates/page";
import CannedResponsesPage from "./canned-responses/page";
import AnalyticsPage from "./analytics/page";
import BrandStudioPage from "./brand-studio/page";
import MiniappsPage from "./miniapps/page";
import VerificationPage from "./verification/page";
import TelemetryPage from "./telemetry/page";
import SettingsArattaiPage from "./settings/arattai/page";
import SettingsProfilePage from "./settings/profile/page";
import SettingsTeamPage from "./settings/team/page";
import SettingsWebhooksPage from "./settings/webhooks/page";

type PageModule = () => Promise<{ default: ComponentType }>;

function page(load: PageModule, message = "Loading...", fullScreen = true) {
  const Page: LazyExoticComponent<ComponentType> = lazy(load);
  return (
    <Suspense fallback={<LoadingScreen message={message} fullScreen={fullScreen} />}>
      <Page />
    </Suspense>
  );
}

const register = () => import("./register/page");

export const routes: RouteObject[] = [
  {
    element: <PageRoot />,
    errorElement: <ErrorPage />,
    children: [
      { index: true, element: page(() => import("./page")) },
      { path: "login", element: page(() => import("./login/page")) },
      { path: "register", element: page(register, "Loading registration portal...") },
      { path: "signup", element: page(register, "Loading registration portal...") },
      { path: "forgot-password", element: page(() => import("./forgot-password/page")) },
      { path: "reset-password", element: page(() => import("./reset-password/page")) },
      { path: "invite/:token", element: page(() => import("./invite/[token]/page")) },
      { path: "onboarding", element: page(() => import("./onboarding/page"), "Loading your workspace...") },
      { path: "docs/*", element: page(() => import("./docs/page")) },
      { path: "product/*", element: page(() => import("./product/page")) },
      { path: "solutions/*", element: page(() => import("./solutions/page")) },
      { path: "admin/*", element: page(() => import("./admin/page")) },
      {
        element: <WorkspaceShell />,
        children: [
          { path: "dashboard", element: <DashboardPage /> },
          { path: "inbox", element: <InboxPage /> },
          { path: "contacts", element: <ContactsPage /> },
          { path: "audience", element: <AudiencePage /> },
          { path: "campaigns", element: <CampaignsPage /> },
          { path: "templates", element: <TemplatesPage /> },
          { path: "canned-responses", element: <CannedResponsesPage /> },
          { path: "analytics", element: <AnalyticsPage /> },
          { path: "brand-studio", element: <BrandStudioPage /> },
          { path: "miniapps", element: <MiniappsPage /> },
          { path: "verification", element: <VerificationPage /> },
          { path: "telemetry", element: <TelemetryPage /> },
          { path: "settings/arattai", element: <SettingsArattaiPage /> },
          { path: "settings/profile", element: <SettingsProfilePage /> },
          { path: "profile", element: <SettingsProfilePage /> },
          { path: "settings/team", element: <SettingsTeamPage /> },
          { path: "settings/webhooks", element: <SettingsWebhooksPage /> },
        ],
      },
      { path: "*", element: <NotFoundPage /> },
    ],
  },
];
