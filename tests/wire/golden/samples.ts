/**
 * One output of a cell.
 */
export type CellOutput =
  /**
   * Text on stdout or stderr.
   */
  | {
    type: "stream";
    name: string;
    text: string;
  }
  | {
    type: "clear_output";
    wait: boolean;
  }
  | {
    type: "display_data";
    data: JsonValue;
    display_id: string | null;
  };

/**
 * How a kernel is interrupted.
 */
export type InterruptMode =
  /**
   * A signal to its process.
   */
  | "signal"
  | "message";

export type JsonValue =
  | null
  | boolean
  | number
  | string
  | JsonValue[]
  | { [key: string]: JsonValue };

export type JupyterChannel =
  | "Shell"
  | "iopub";

export type KernelEvent = {
  event: CellOutput;
};

export type LspAcquireRequest = {
  language: string;
  root_uri: string | null;
  command_override: LspCommandOverride | null;
};

/**
 * A server command chosen by the user.
 */
export type LspCommandOverride = {
  /**
   * The program.
   */
  command: string;
  args?: string[];
};

export type LspSettings = {
  languages?: Partial<{ [key in string]: LspCommandOverride }>;
};

/**
 * A resolved environment.
 *
 * `prefix` is its root folder.
 */
export type RuntimeEnvironment = {
  mode: InterruptMode;
  prefix: string;
  /**
   * The interpreter's version.
   */
  version: string | null;
  metadata: Partial<{ [key in string]: string }>;
  language?: string | null;
  active?: boolean;
};

export type TerminalError =
  /**
   * No such session.
   */
  | {
    kind: "NotFound";
    details: string;
  }
  | {
    kind: "Io";
    details: string;
  };

export type UnhandledMessage = {
  channel: JupyterChannel | null;
  content: JsonValue;
  samples: (number | null)[];
};

export type Widths = {
  u8: number;
  u16: number;
  u32: number;
  u64: number;
  i8: number;
  i16: number;
  i32: number;
  i64: number;
  f64: number;
};
