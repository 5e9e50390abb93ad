/** The page's one update flow, over the framework's updater and process plug-ins. */
import { log, processPlugin, updater } from "../plugins";
import { UpdateFlow } from "./updateFlow";

const CONSOLE = { debug: console.debug, info: console.info, warn: console.warn, error: console.error } as const;

export const pageUpdates = new UpdateFlow({
  check: updater.check,
  downloadAndInstall: updater.downloadAndInstall,
  restart: processPlugin.restart,
  log: (level, message) => {
    CONSOLE[level](message);
    log(level, message);
  },
});
