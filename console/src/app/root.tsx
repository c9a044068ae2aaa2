// The page root: every page, console or public, renders inside this nesting.

import { Outlet } from "react-router-dom";
import { DesktopBridge } from "../components/desktop-bridge";
import { ThemeProvider } from "../components/theme/theme-provider";
import { AdminProvider } from "../lib/admin-context";
import { AuthProvider } from "../lib/auth-context";

export default function PageRoot() {
  return (
    <>
      <DesktopBridge />
      <ThemeProvider>
        <AuthProvider>
          <AdminProvider>
            <Outlet />
          </AdminProvider>
        </AuthProvider>
      </ThemeProvider>
    </>
  );
}
