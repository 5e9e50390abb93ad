/** Views of text widgets: inputs, text areas, combo boxes, colours, dates, labels and HTML. */
import { useId, useRef } from "react";
import { SanitizedBlock } from "../../outputs/MimeBundleView";
import { sanitizeHtml } from "../../outputs/sanitize";
import type { ViewProps } from "./props";
import { colorValue, dateText, dateValue, isDisabled, optionLabels, text } from "./props";
import { Described, DESCRIPTION_CLASS, INPUT_CLASS } from "./Described";
import { showText, useShownLive } from "../useWidgetModel";

/** A one-line text input, or a four-line text area. */
function TextInput({ state, update, name, multiline }: ViewProps & { name: string; multiline: boolean }) {
  const common = {
    value: text(state, "value"),
    placeholder: text(state, "placeholder"),
    disabled: isDisabled(state),
    onChange: (e: { currentTarget: { value: string } }) => update({ value: e.currentTarget.value }),
  };
  return (
    <Described state={state} name={name}>
      {multiline ? (
        <textarea rows={4} className={INPUT_CLASS + " w-80"} {...common} />
      ) : (
        <input type="text" className={INPUT_CLASS + " w-64"} {...common} />
      )}
    </Described>
  );
}

export const TextView = (props: ViewProps & { name: string }) => <TextInput {...props} multiline={false} />;

export const TextareaView = (props: ViewProps & { name: string }) => <TextInput {...props} multiline={true} />;

export function ComboboxView({ state, update, name }: ViewProps & { name: string }) {
  const list = useId();
  const labels = optionLabels(state);
  const options = labels.length > 0 ? labels : Array.isArray(state.options) ? state.options.map(String) : [];
  return (
    <Described state={state} name={name}>
      <input
        type="text"
        list={list}
        className={INPUT_CLASS + " w-64"}
        value={text(state, "value")}
        placeholder={text(state, "placeholder")}
        disabled={isDisabled(state)}
        onChange={(e) => update({ value: e.currentTarget.value })}
      />
      <datalist id={list}>
        {options.map((o, i) => (
          <option key={i} value={o} />
        ))}
      </datalist>
    </Described>
  );
}

export function ColorPickerView({ state, update, name }: ViewProps & { name: string }) {
  return (
    <Described state={state} name={name}>
      <input
        type="color"
        value={colorValue(state)}
        disabled={isDisabled(state)}
        onChange={(e) => update({ value: e.currentTarget.value })}
      />
      <span data-readout>{text(state, "value")}</span>
    </Described>
  );
}

export function DatePickerView({ state, update, name }: ViewProps & { name: string }) {
  return (
    <Described state={state} name={name}>
      <input
        type="date"
        className={INPUT_CLASS}
        value={dateText(state.value)}
        disabled={isDisabled(state)}
        onChange={(e) => update({ value: dateValue(e.currentTarget.value) })}
      />
    </Described>
  );
}

export function LabelView({ modelId, name }: ViewProps & { name: string }) {
  const description = useRef<HTMLLabelElement>(null);
  const shown = useRef<HTMLSpanElement>(null);
  // A label that echoes another widget changes its text alone, once a frame: set here, not drawn.
  useShownLive(modelId, (live) => {
    const said = text(live, "description");
    showText(description.current, said);
    if (description.current && description.current.hidden !== !said) description.current.hidden = !said;
    showText(shown.current, text(live, "value"));
  });
  return (
    <div className="flex min-h-8 items-center gap-2 text-sm" data-widget={name}>
      <label ref={description} className={DESCRIPTION_CLASS} hidden />
      <span ref={shown} />
    </div>
  );
}

/** HTML widgets run nothing: their value goes through the outputs' sanitiser. */
export function HtmlView({ state, name }: ViewProps & { name: string }) {
  return (
    <Described state={state} name={name}>
      <SanitizedBlock html={sanitizeHtml(text(state, "value"))} />
    </Described>
  );
}
