/** Views of numeric and boolean widgets: sliders, number inputs, progress, play, check boxes, buttons. */
import { useEffect, useRef, useState } from "react";
import type { ViewProps } from "./props";
import { clamp, isDisabled, num, progressPercent, text } from "./props";
import { buttonClass, Described, DESCRIPTION_CLASS, INPUT_CLASS } from "./Described";
import { showText, useShownLive } from "../useWidgetModel";
import { playBounds, playToggle, usePlayback } from "../playback";

const sliderStep = (name: string, state: ViewProps["state"]) => num(state, "step", name.startsWith("Int") ? 1 : 0.1);

export function SliderView({ modelId, state, update, name }: ViewProps & { name: string }) {
  const min = num(state, "min", 0);
  const max = num(state, "max", 100);
  const input = useRef<HTMLInputElement>(null);
  const readout = useRef<HTMLSpanElement>(null);
  // A drag changes the value alone, once a frame: it goes onto the input and the readout here rather
  // than through a render of the view. Set after React's own changes, so new bounds hold it.
  useShownLive(modelId, (live) => {
    const shown = String(num(live, "value", min));
    if (input.current && input.current.value !== shown) input.current.value = shown;
    showText(readout.current, shown);
  });
  return (
    <Described state={state} name={name}>
      <input
        ref={input}
        type="range"
        className="w-48"
        min={min}
        max={max}
        step={sliderStep(name, state)}
        disabled={isDisabled(state)}
        onChange={(e) => update({ value: Number(e.currentTarget.value) })}
      />
      <span ref={readout} data-readout className="tabular-nums" />
    </Described>
  );
}

export function RangeSliderView({ state, update, name }: ViewProps & { name: string }) {
  const min = num(state, "min", 0);
  const max = num(state, "max", 100);
  const pair = Array.isArray(state.value) ? state.value : [0, 0];
  const lower = typeof pair[0] === "number" ? pair[0] : 0;
  const upper = typeof pair[1] === "number" ? pair[1] : 0;
  const common = {
    type: "range",
    className: "w-32",
    min,
    max,
    step: sliderStep(name, state),
    disabled: isDisabled(state),
  } as const;
  return (
    <Described state={state} name={name}>
      <input
        {...common}
        aria-label="lower"
        value={lower}
        onChange={(e) => update({ value: [Math.min(Number(e.currentTarget.value), upper), upper] })}
      />
      <input
        {...common}
        aria-label="upper"
        value={upper}
        onChange={(e) => update({ value: [lower, Math.max(Number(e.currentTarget.value), lower)] })}
      />
      <span data-readout className="tabular-nums">
        {lower}–{upper}
      </span>
    </Described>
  );
}

export function NumberView({ state, update, name }: ViewProps & { name: string }) {
  const integer = name.includes("Int");
  const bounded = name.startsWith("Bounded");
  const min = num(state, "min", 0);
  const max = num(state, "max", 100);
  const value = num(state, "value", 0);
  // While the user types, the field keeps their text: "-" or "2." is no number yet, and "1" may
  // begin "12" inside bounds that start at 2. Each number typed goes to the kernel truncated and
  // clamped; the field shows the model's value again on Enter or when the user leaves it.
  const field = useRef<HTMLInputElement>(null);
  const [typing, setTyping] = useState(false);
  useEffect(() => {
    if (!typing && field.current) field.current.value = String(value);
  }, [typing, value]);
  return (
    <Described state={state} name={name}>
      <input
        ref={field}
        type="number"
        className={INPUT_CLASS + " w-32"}
        defaultValue={value}
        min={bounded ? min : undefined}
        max={bounded ? max : undefined}
        step={num(state, "step", integer ? 1 : 0.1)}
        disabled={isDisabled(state)}
        onChange={(e) => {
          setTyping(true);
          const typed = Number(e.currentTarget.value);
          if (e.currentTarget.value === "" || !Number.isFinite(typed)) return;
          const taken = integer ? Math.trunc(typed) : typed;
          update({ value: bounded ? clamp(taken, min, max) : taken });
        }}
        onKeyDown={(e) => e.key === "Enter" && setTyping(false)}
        onBlur={() => setTyping(false)}
      />
    </Described>
  );
}

export function ProgressView({ state, name }: ViewProps & { name: string }) {
  const percent = progressPercent(num(state, "value", 0), num(state, "min", 0), num(state, "max", 100));
  return (
    <Described state={state} name={name}>
      <div className="h-3 w-48 overflow-hidden rounded bg-(--muted,#e4e4e7)" role="progressbar" aria-valuenow={percent}>
        <div data-fill className="h-full bg-blue-600" style={{ width: `${percent}%` }} />
      </div>
    </Described>
  );
}

export function PlayView({ modelId, state, update, name }: ViewProps & { name: string }) {
  const { min, max, step, value } = playBounds(state);
  const disabled = isDisabled(state);
  const playing = state.playing === true;
  usePlayback(modelId, playing);
  return (
    <Described state={state} name={name}>
      <button
        type="button"
        className={buttonClass()}
        disabled={disabled}
        aria-label="Step back"
        onClick={() => update({ value: clamp(value - step, min, max) })}
      >
        ⏮
      </button>
      <button
        type="button"
        className={buttonClass(playing)}
        disabled={disabled}
        aria-label={playing ? "Pause" : "Play"}
        onClick={() => update(playToggle(state))}
      >
        {playing ? "⏸" : "▶"}
      </button>
      <button
        type="button"
        className={buttonClass()}
        disabled={disabled}
        aria-label="Step forward"
        onClick={() => update({ value: clamp(value + step, min, max) })}
      >
        ⏭
      </button>
      <span data-readout className="tabular-nums">
        {value}
      </span>
    </Described>
  );
}

export function CheckboxView({ state, update, name }: ViewProps & { name: string }) {
  return (
    <div className="flex min-h-8 items-center gap-2 text-sm" data-widget={name}>
      <label className="flex items-center gap-2">
        <input
          type="checkbox"
          checked={state.value === true}
          disabled={isDisabled(state)}
          onChange={(e) => update({ value: e.currentTarget.checked })}
        />
        {text(state, "description")}
      </label>
    </div>
  );
}

export function ToggleButtonView({ state, update, name }: ViewProps & { name: string }) {
  const on = state.value === true;
  return (
    <div className="flex min-h-8 items-center text-sm" data-widget={name}>
      <button
        type="button"
        aria-pressed={on}
        className={buttonClass(on)}
        disabled={isDisabled(state)}
        onClick={() => update({ value: !on })}
      >
        {text(state, "description") || "Toggle"}
      </button>
    </div>
  );
}

export function ValidView({ state, name }: ViewProps & { name: string }) {
  const valid = state.value === true;
  const description = text(state, "description");
  // The mark leads, unlike other controls: it is what the row is read for.
  return (
    <div className="flex min-h-8 items-center gap-2 text-sm" data-widget={name}>
      <span data-valid={valid} style={{ color: valid ? "var(--green-11, green)" : "var(--crimson-11, crimson)" }}>
        {valid ? "✓" : "✗"}
      </span>
      {description && <label className={DESCRIPTION_CLASS}>{description}</label>}
      {!valid && <span>{text(state, "readout")}</span>}
    </div>
  );
}

export function ButtonView({ state, custom, name }: ViewProps & { name: string }) {
  return (
    <div className="flex min-h-8 items-center text-sm" data-widget={name}>
      <button
        type="button"
        className={buttonClass()}
        disabled={isDisabled(state)}
        onClick={() => custom({ event: "click" })}
      >
        {text(state, "description") || "Button"}
      </button>
    </div>
  );
}
