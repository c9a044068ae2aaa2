import { defineConfig } from "vitest/config";

export default defineConfig({
  define: {
    __PUBLIC_APP_URL__: JSON.stringify("https://app.example.test"),
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts"],
  },
});
