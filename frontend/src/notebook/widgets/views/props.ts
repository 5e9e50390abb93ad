/** Reading a widget's properties the way every view does: defaults for missing or odd values. */
import type { JsonValue } from "../../../bindings";
import type { WidgetState } from "../model";

/** What a view gets: its model's state and the two ways to answer the kernel. */
export type ViewProps = {
  modelId: string;
  state: WidgetState;
  /** The user changed these properties. */
  update: (partial: WidgetState) => void;
  /** A custom message to the kernel (a button's click). */
  custom: (content: JsonValue) => void;
};

/** A finite number property, else the default. */
export const num = (state: WidgetState, key: string, fallback: number): number => {
  const v = state[key];
  return typeof v === "number" && Number.isFinite(v) ? v : fallback;
};

/** A text property, else the empty text. */
export const text = (state: WidgetState, key: string): string => {
  const v = state[key];
  return typeof v === "string" ? v : "";
};

export const isDisabled = (state: WidgetState) => state.disabled === true;

/** The option labels, each as text. */
export const optionLabels = (state: WidgetState): string[] => {
  const labels = state._options_labels;
  return Array.isArray(labels) ? labels.map((l) => (typeof l === "string" ? l : JSON.stringify(l))) : [];
};

/** The chosen option, -1 when none. */
export const chosenIndex = (state: WidgetState): number => num(state, "index", -1);

export const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/** The filled share of a progress bar in per cent: empty when max is not above min. */
export function progressPercent(value: number, min: number, max: number): number {
  if (!(max > min)) return 0;
  return clamp(((value - min) / (max - min)) * 100, 0, 100);
}

const MEDIA_FORMAT: Record<string, string> = { image: "png", video: "mp4", audio: "mp3" };

/**
 * The source of a media widget: a data URI of its base64 value, or with "format" "url" the value
 * itself when it is a web address; anything else (a script URL, a file) gives no source.
 */
export function mediaSource(kind: "image" | "video" | "audio", state: WidgetState): string | null {
  const value = text(state, "value");
  const format = typeof state.format === "string" && state.format ? state.format : MEDIA_FORMAT[kind];
  if (format !== "url") return `data:${kind}/${format};base64,${value}`;
  try {
    const url = new URL(value);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}

/** A width or height: numbers as pixels, texts as given. */
export function dimension(v: JsonValue | undefined): string | number | undefined {
  if (typeof v === "number" && Number.isFinite(v)) return v;
  if (typeof v === "string" && v) return v;
  return undefined;
}

/** A date picker's value {year, month (from 0), date} as YYYY-MM-DD; empty when it is none. */
export function dateText(v: JsonValue | undefined): string {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return "";
  const { year, month, date } = v as Record<string, JsonValue>;
  if (typeof year !== "number" || typeof month !== "number" || typeof date !== "number") return "";
  const pad = (n: number, w: number) => String(n).padStart(w, "0");
  return `${pad(year, 4)}-${pad(month + 1, 2)}-${pad(date, 2)}`;
}

/** A date input's text as the picker's value, or null for a date that does not exist. */
export function dateValue(input: string): JsonValue {
  const m = /^(\d{4,})-(\d{2})-(\d{2})$/.exec(input);
  if (!m) return null;
  const [year, month, date] = [Number(m[1]), Number(m[2]) - 1, Number(m[3])];
  const check = new Date(Date.UTC(year, month, date));
  if (check.getUTCFullYear() !== year || check.getUTCMonth() !== month || check.getUTCDate() !== date) return null;
  return { year, month, date };
}

/** A colour picker's value when it is "#" and six hexadecimal digits, else black. */
export const colorValue = (state: WidgetState) => {
  const v = text(state, "value");
  return /^#[0-9a-fA-F]{6}$/.test(v) ? v : "#000000";
};

/** The title of child i of a tab or accordion: "titles", else "_titles" by index, else the index. */
export function childTitle(state: WidgetState, i: number): string {
  const titles = state.titles;
  if (Array.isArray(titles) && typeof titles[i] === "string" && titles[i] !== "") return titles[i] as string;
  const old = state._titles;
  if (typeof old === "object" && old !== null && !Array.isArray(old) && typeof old[String(i)] === "string")
    return old[String(i)] as string;
  return String(i);
}

/** The grid columns of a GridBox: its layout's "grid_template_columns", else auto-fill. */
export function gridColumns(layout: WidgetState | undefined): string {
  const v = layout?.grid_template_columns;
  return typeof v === "string" && v ? v : "repeat(auto-fill, minmax(120px, 1fr))";
}
