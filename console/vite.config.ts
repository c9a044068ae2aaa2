import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The service's public origin is fixed at build time: inside the desktop host every
// `/api/...` call is sent there (see src/components/desktop-bridge/fetch-routing.ts).
export const publicAppUrl = process.env.PUBLIC_APP_URL || "http://localhost:8080";

export default defineConfig({
  plugins: [react()],
  define: {
    __PUBLIC_APP_URL__: JSON.stringify(publicAppUrl),
  },
  // `npm run dev` serves the console with hot reload and hands service paths to a running service.
  server: {
    proxy: Object.fromEntries(
      ["/api", "/invite", "/audience"].map((path) => [path, { target: process.env.VORNIC_SERVICE_URL || publicAppUrl, changeOrigin: false }]),
    ),
  },
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    sourcemap: false,
  },
});
