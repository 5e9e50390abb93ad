import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { QueryClientProvider } from "@tanstack/react-query";
import { HotkeysProvider } from "react-hotkeys-hook";
import "./styles.css";
import { CrashBoundary } from "./shell/CrashScreen";
import { AppearanceProvider } from "./services/appearance";
import { createQueryClient } from "./services/queryClient";
import { ToastProviders } from "./services/toasts";
import { createAppRuntime, RuntimeProvider } from "./shell/runtime";
import { Layout } from "./shell/Layout";
import { ThemeCommands } from "./shell/ThemeCommands";
import { loadUsagePreference } from "./services/usage";

loadUsagePreference();
const queryClient = createQueryClient();
const runtime = createAppRuntime(queryClient);
runtime.start();

function App() {
  return (
    <CrashBoundary>
      <AppearanceProvider>
        <QueryClientProvider client={queryClient}>
          <HotkeysProvider>
            <ToastProviders />
            <RuntimeProvider runtime={runtime}>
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
