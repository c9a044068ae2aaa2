import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { createBrowserRouter, RouterProvider } from "react-router-dom";
import { routes } from "./app/routes";
import { prepareDesktopBridge } from "./components/desktop-bridge";
import "./styles/base.css";
import "./styles/auth.css";
import "./styles/shell.css";

prepareDesktopBridge();

const router = createBrowserRouter(routes);

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <RouterProvider router={router} />
  </StrictMode>,
);
