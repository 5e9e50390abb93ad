/**
 * One widget drawn by model id: the view its "_model_name" names, the texts for a model that is
 * gone or a name without a view, and children drawn inside their parents.
 */
import { createContext, useContext, type ReactNode } from "react";
import type { JsonValue } from "../../../bindings";
import type { WidgetModel, WidgetState } from "../model";
import { widgetStore } from "../store";
import { useWidgetModel } from "../useWidgetModel";
import { AccordionView, BoxView, GridBoxView, OutputView, TabView } from "./containers";
import {
  ButtonView,
  CheckboxView,
  NumberView,
  PlayView,
  ProgressView,
  RangeSliderView,
  SliderView,
  ToggleButtonView,
  ValidView,
} from "./controls";
import { MediaView } from "./media";
import type { ViewProps } from "./props";
import { DropdownView, RadioButtonsView, SelectionSliderView, SelectView, ToggleButtonsView } from "./selection";
import { ColorPickerView, ComboboxView, DatePickerView, HtmlView, LabelView, TextareaView, TextView } from "./text";

type View = (props: ViewProps & { name: string }) => ReactNode;

const VIEWS: Record<string, View> = {
  IntSliderModel: SliderView,
  FloatSliderModel: SliderView,
  IntRangeSliderModel: RangeSliderView,
  FloatRangeSliderModel: RangeSliderView,
  IntTextModel: NumberView,
  FloatTextModel: NumberView,
  BoundedIntTextModel: NumberView,
  BoundedFloatTextModel: NumberView,
  IntProgressModel: ProgressView,
  FloatProgressModel: ProgressView,
  PlayModel: PlayView,
  CheckboxModel: CheckboxView,
  ToggleButtonModel: ToggleButtonView,
  ValidModel: ValidView,
  ButtonModel: ButtonView,
  TextModel: TextView,
  TextareaModel: TextareaView,
  ComboboxModel: ComboboxView,
  ColorPickerModel: ColorPickerView,
  DatePickerModel: DatePickerView,
  DropdownModel: DropdownView,
  SelectModel: SelectView,
  SelectionSliderModel: SelectionSliderView,
  RadioButtonsModel: RadioButtonsView,
  ToggleButtonsModel: ToggleButtonsView,
  ImageModel: (p) => <MediaView {...p} kind="image" />,
  VideoModel: (p) => <MediaView {...p} kind="video" />,
  AudioModel: (p) => <MediaView {...p} kind="audio" />,
  HTMLModel: HtmlView,
  HTMLMathModel: HtmlView,
  LabelModel: LabelView,
  OutputModel: OutputView,
  BoxModel: (p) => <BoxView {...p} column={false} />,
  HBoxModel: (p) => <BoxView {...p} column={false} />,
  VBoxModel: (p) => <BoxView {...p} column={true} />,
  GridBoxModel: GridBoxView,
  TabModel: TabView,
  AccordionModel: AccordionView,
};

/** The properties a view keeps on its elements itself, by model name: a change of only those draws nothing. */
const SHOWN_LIVE: Record<string, readonly string[]> = {
  IntSliderModel: ["value"],
  FloatSliderModel: ["value"],
  LabelModel: ["value"],
};
const liveOf = (model: WidgetModel) => {
  const name = model.state._model_name;
  return typeof name === "string" && Object.hasOwn(SHOWN_LIVE, name) ? SHOWN_LIVE[name] : [];
};

/** The models being drawn around a view: a model among its own ancestors is not drawn again. */
const Ancestors = createContext<readonly string[]>([]);

/** Whether this part of the page is drawn inside a widget's view (an Output widget's outputs). */
export const useInsideWidget = () => useContext(Ancestors).length > 0;

export function WidgetView({ modelId }: { modelId: string }) {
  const ancestors = useContext(Ancestors);
  const model = useWidgetModel(modelId, liveOf);
  if (ancestors.includes(modelId)) return null;
  if (!model) {
    return (
      <div data-widget-missing className="text-sm opacity-70">
        Widget {modelId.slice(0, 8)}… is not available (kernel restarted?)
      </div>
    );
  }
  const name = typeof model.state._model_name === "string" ? model.state._model_name : "";
  const View = Object.hasOwn(VIEWS, name) ? VIEWS[name] : undefined;
  if (!View) return <div className="text-sm opacity-70">Unsupported widget: {name || "Widget"}</div>;
  const update = (partial: WidgetState) => widgetStore.sendUpdate(modelId, partial);
  const custom = (content: JsonValue) => widgetStore.sendCustom(modelId, content);
  return (
    <Ancestors.Provider value={[...ancestors, modelId]}>
      <div data-model-id={modelId} className="widget">
        <View modelId={modelId} state={model.state} update={update} custom={custom} name={name} />
      </div>
    </Ancestors.Provider>
  );
}
