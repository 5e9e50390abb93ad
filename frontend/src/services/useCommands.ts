/** Registers application commands for as long as the calling component is mounted. */
import { useEffect } from "react";
import { commandRegistry, type AppCommand } from "./commandRegistry";

export function useCommands(commands: AppCommand[], deps: unknown[]): void {
  useEffect(() => {
    const removers = commands.map((c) => commandRegistry.register(c));
    return () => removers.forEach((r) => r());
    // The caller lists what its commands read.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, deps);
}
