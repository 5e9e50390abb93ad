import { StrictMode, useState } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { HotkeysProvider } from "react-hotkeys-hook";
import "./styles.css";
import { CrashBoundary } from "./shell/CrashScreen";
import { AppearanceProvider } from "./services/appearance";
import { createQueryClient } from "./services/queryClient";
import { ToastProviders } from "./services/toasts";
import { RuntimeProvider } from "./shell/runtime";
import { Layout } from "./shell/Layout";
import { ThemeCommands } from "./shell/ThemeCommands";
import { loadUsagePreference } from "./services/usage";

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
