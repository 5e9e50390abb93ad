import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { HotkeysProvider } from "react-hotkeys-hook";
import "./styles.css";
import { CrashBoundary } from "./shell/CrashScreen";
import { AppearanceProvider } from "./shell/appearance";
import { createQueryClient } from "./shell/queryClient";
import { ToastProviders } from "./shell/toasts";
import { RuntimeProvider } from "./shell/runtime";
import { Layout, ThemeCommands } from "./shell/Layout";
import { loadUsagePreference } from "./shell/usage";

loadUsagePreference();

function App() {
  const [queryClient] = useState(createQueryClient);
  return (
    <CrashBoundary>
      <AppearanceProvider>
        <QueryClientProvider client={queryClient}>
          <HotkeysProvider>
            <ToastProviders />
            <RuntimeProvider queryClient={queryClient}>
              <ThemeCommands />
              <Layout />
            </RuntimeProvider>
          </HotkeysProvider>
        </QueryClientProvider>
      </AppearanceProvider>
    </CrashBoundary>
  );
}

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
