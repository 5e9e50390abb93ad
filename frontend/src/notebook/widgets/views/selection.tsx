/** Views of selection widgets: each shows the option labels and sends the chosen "index". */
import type { ViewProps } from "./props";
import { chosenIndex, isDisabled, num, optionLabels } from "./props";
import { buttonClass, Described, INPUT_CLASS } from "./Described";

/** A drop-down list, or with `rows` a list box that many rows high. */
function OptionList({ state, update, name, rows }: ViewProps & { name: string; rows?: number }) {
  const index = chosenIndex(state);
  return (
    <Described state={state} name={name}>
      <select
        className={INPUT_CLASS}
        size={rows}
        value={index}
        disabled={isDisabled(state)}
        onChange={(e) => update({ index: Number(e.currentTarget.value) })}
      >
        {index < 0 && rows === undefined && <option value={-1} />}
        {optionLabels(state).map((label, i) => (
          <option key={i} value={i}>
            {label}
          </option>
        ))}
      </select>
    </Described>
  );
}

export const DropdownView = (props: ViewProps & { name: string }) => <OptionList {...props} />;

export const SelectView = (props: ViewProps & { name: string }) => (
  <OptionList {...props} rows={Math.max(2, num(props.state, "rows", 5))} />
);

export function SelectionSliderView({ state, update, name }: ViewProps & { name: string }) {
  const labels = optionLabels(state);
  const index = chosenIndex(state);
  return (
    <Described state={state} name={name}>
      <input
        type="range"
        className="w-48"
        min={0}
        max={Math.max(0, labels.length - 1)}
        step={1}
        value={Math.max(0, index)}
        disabled={isDisabled(state)}
        onChange={(e) => update({ index: Number(e.currentTarget.value) })}
      />
      <span data-readout>{labels[index] ?? ""}</span>
    </Described>
  );
}

export function RadioButtonsView({ modelId, state, update, name }: ViewProps & { name: string }) {
  const index = chosenIndex(state);
  return (
    <Described state={state} name={name}>
      <div role="radiogroup" className="flex flex-col gap-1">
        {optionLabels(state).map((label, i) => (
          <label key={i} className="flex items-center gap-2">
            <input
              type="radio"
              name={`radio-${modelId}`}
              checked={i === index}
              disabled={isDisabled(state)}
              onChange={() => update({ index: i })}
            />
            {label}
          </label>
        ))}
      </div>
    </Described>
  );
}

export function ToggleButtonsView({ state, update, name }: ViewProps & { name: string }) {
  const index = chosenIndex(state);
  return (
    <Described state={state} name={name}>
      <div className="inline-flex">
        {optionLabels(state).map((label, i) => (
          <button
            key={i}
            type="button"
            aria-pressed={i === index}
            className={buttonClass(i === index) + " rounded-none first:rounded-l last:rounded-r"}
            disabled={isDisabled(state)}
            onClick={() => update({ index: i })}
          >
            {label}
          </button>
        ))}
      </div>
    </Described>
  );
}
