/**
 * The application command registry: buttons, menus and key bindings act through it by dotted id.
 */

export type CommandSource = "api" | "menu" | "shortcut";
export type CommandContext = { source: CommandSource };
export type CommandCategory = "Theme" | "Editor" | "Workspace" | "Kernel" | "Notebook" | "View";

export type AppCommand = {
  id: string;
  title: string;
  category: CommandCategory;
  isEnabled?: () => boolean;
  execute: (context: CommandContext) => void | Promise<void>;
};

export class CommandRegistry {
  #commands = new Map<string, AppCommand>();
  #listeners = new Set<() => void>();

  /** Adds a command; the returned function removes it, but only while this very object is registered. */
  register(command: AppCommand): () => void {
    if (this.#commands.has(command.id)) throw new Error("Command already registered: " + command.id);
    this.#commands.set(command.id, command);
    this.#changed();
    return () => {
      if (this.#commands.get(command.id) === command) {
        this.#commands.delete(command.id);
        this.#changed();
      }
    };
  }

  get(id: string): AppCommand | undefined {
    return this.#commands.get(id);
  }

  list(): AppCommand[] {
    return [...this.#commands.values()];
  }

  canExecute(id: string): boolean {
    const command = this.#commands.get(id);
    if (!command) return false;
    return command.isEnabled ? command.isEnabled() : true;
  }

  /** Runs a command; false when unknown, disabled or failing (a failure goes to the console). */
  async execute(id: string, context: CommandContext = { source: "api" }): Promise<boolean> {
    const command = this.#commands.get(id);
    if (!command || !this.canExecute(id)) return false;
    try {
      await command.execute(context);
      return true;
    } catch (error) {
      console.error("Command failed: " + id, error);
      return false;
    }
  }

  /** Tells `listener` whenever a command is added or removed. */
  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  #changed(): void {
    for (const l of this.#listeners) l();
  }
}

/** The registry of this page. */
export const commandRegistry = new CommandRegistry();
