/**
 * The widget views one by one against the real Python kernel (our widget module under tests/widgets):
 * each case draws a widget, acts on it as a user would, checks what the page shows and then what the
 * kernel holds, read back from a cell that prints the kernel's side.
 */
import { expect, test } from "vitest";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Locator, Page } from "playwright-core";
import { openFolder, pickKernel, sessionPerTest } from "./harness";
import { notebookText, wav, webmClip } from "./fixtures";
import { printed, runCell, widget, WIDGET_SETUP } from "./kernelCells";

const SCENARIO_MS = 480_000;
const start = sessionPerTest("widget-views", SCENARIO_MS);

/** The media files the cells read: a tone built here and a clip the browser records before the cells run. */
type Media = { tone: Buffer; clip: Buffer };
const TONE = wav(2000, 8000);

type Case = {
  /** The widget's model name; the view is found by it. */
  model: string;
  /** Python keyword arguments of the widget, or a whole expression making it. */
  make: string;
  /** What the user does with the view. */
  act: (view: Locator, page: Page) => Promise<void>;
  /** What the view shows afterwards, and what it must be. */
  shows: (view: Locator) => Promise<unknown>;
  /** What it must show, or a function of the media giving it. */
  seen: unknown;
  /**
   * The kernel's properties afterwards (a subset of its state); "clicks" counts its on_click calls,
   * "sent" lists the messages the page sent for this widget.
   */
  kernel: Record<string, unknown>;
  /** Properties the kernel then sets (Python keyword arguments), and what the view shows after them. */
  fromKernel?: { set: string; seen: unknown };
};

const readout = (view: Locator) => view.locator("[data-readout]").textContent();
/** A slider as the user sees it: its description, its thumb's value and its readout. */
const sliderShows = async (view: Locator) => [
  await view.locator("label").textContent(),
  await view.locator('input[type="range"]').inputValue(),
  await readout(view),
];
const pressed = (view: Locator) => view.locator('button[aria-pressed="true"]').allTextContents();
async function arrows(
  view: Locator,
  page: Page,
  key: string,
  times: number,
  input = view.locator('input[type="range"]').first(),
) {
  await input.focus();
  for (let i = 0; i < times; i++) await page.keyboard.press(key);
}
/** The positions of a box's children: left and top edges, in order. */
const childEdges = (view: Locator) =>
  view.evaluate((box) => {
    const r = [...box.querySelectorAll(":scope > .widget")].map((c) => c.getBoundingClientRect());
    return {
      row: r[1].left >= r[0].right && r[1].top === r[0].top,
      column: r[1].top >= r[0].bottom && r[1].left === r[0].left,
    };
  });

/** Selects a number input's text and types `keys` over it one key at a time, then Enter. */
async function typeNumber(view: Locator, page: Page, keys: string) {
  await view.locator("input").selectText();
  await page.keyboard.type(keys);
  await page.keyboard.press("Enter");
}
/** The text a view's input field shows. */
const fieldText = (view: Locator) => view.locator("input").inputValue();
/** A media element as the user gets it: its source, its switches, and whether the browser could read it. */
const mediaShown = (view: Locator) =>
  view.evaluate((el: HTMLMediaElement) => ({
    src: el.getAttribute("src"),
    controls: el.controls,
    autoplay: el.autoplay,
    loop: el.loop,
    visible: el.offsetHeight > 0,
    readable: el.readyState >= HTMLMediaElement.HAVE_METADATA && el.error === null,
    ...(el instanceof HTMLVideoElement
      ? { frame: [el.videoWidth, el.videoHeight], box: [el.offsetWidth, el.offsetHeight] }
      : { ms: Math.round(el.duration * 1000) }),
  }));
/** Where a grid placed its children: left edge from the grid's, width, and row (0 for the first). */
const gridPlaces = (view: Locator) =>
  view.evaluate((grid) => {
    const left = grid.getBoundingClientRect().left;
    const boxes = [...grid.querySelectorAll(":scope > .widget")].map((c) => c.getBoundingClientRect());
    const tops = [...new Set(boxes.map((b) => Math.round(b.top)))].sort((a, b) => a - b);
    return boxes.map((b) => ({
      x: Math.round(b.left - left),
      width: Math.round(b.width),
      row: tops.indexOf(Math.round(b.top)),
    }));
  });
/** A user's drag across a range input from its left end to its right end. */
async function dragAcross(view: Locator, page: Page) {
  const box = (await view.locator('input[type="range"]').boundingBox())!;
  await page.mouse.move(box.x + 2, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width - 2, box.y + box.height / 2, { steps: 5 });
  await page.mouse.up();
}
const labels = (...values: string[]) =>
  values.map((v) => `w.Widget("LabelModel", value=${JSON.stringify(v)})`).join(", ");

const CASES: Case[] = [
  // A slider keeps its value on the input and the readout itself: the kernel's change of another
  // property draws the view again with the user's value, and new bounds hold the kernel's value.
  {
    model: "FloatSliderModel",
    make: 'value=0.5, min=0, max=1, step=0.1, description="Ratio"',
    act: (v, page) => arrows(v, page, "ArrowRight", 2),
    shows: sliderShows,
    seen: ["Ratio", "0.7", "0.7"],
    kernel: { value: 0.7 },
    fromKernel: { set: 'description="Share"', seen: ["Share", "0.7", "0.7"] },
  },
  {
    model: "IntSliderModel",
    make: 'value=3, min=0, max=10, step=1, description="Count"',
    act: (v, page) => arrows(v, page, "ArrowRight", 1),
    shows: sliderShows,
    seen: ["Count", "4", "4"],
    kernel: { value: 4 },
    fromKernel: { set: "max=200, value=150", seen: ["Count", "150", "150"] },
  },
  {
    model: "IntRangeSliderModel",
    make: 'value=[2, 8], min=0, max=10, step=1, description="Span"',
    act: (v, page) => arrows(v, page, "ArrowLeft", 1, v.getByLabel("upper")),
    shows: readout,
    seen: "2–7",
    kernel: { value: [2, 7] },
  },
  {
    model: "IntTextModel",
    make: 'value=3, description="Count"',
    act: (v) =>
      v
        .locator("input")
        .fill("42.9")
        .then(() => v.locator("input").press("Enter")),
    shows: (v) => v.locator("input").inputValue(),
    seen: "42",
    kernel: { value: 42 },
  },
  {
    model: "BoundedIntTextModel",
    make: 'value=3, min=0, max=10, description="Bounded"',
    act: (v) =>
      v
        .locator("input")
        .fill("25")
        .then(() => v.locator("input").press("Enter")),
    shows: (v) => v.locator("input").inputValue(),
    seen: "10",
    kernel: { value: 10 },
  },
  {
    model: "CheckboxModel",
    make: 'value=True, description="Enabled"',
    act: (v) => v.getByLabel("Enabled").uncheck(),
    shows: (v) => v.getByLabel("Enabled").isChecked(),
    seen: false,
    kernel: { value: false },
  },
  {
    model: "ToggleButtonModel",
    make: 'value=False, description="Bold"',
    act: (v) => v.getByRole("button", { name: "Bold" }).click(),
    shows: pressed,
    seen: ["Bold"],
    kernel: { value: true },
  },
  {
    model: "ToggleButtonsModel",
    make: '_options_labels=["S", "M", "L"], index=0, description="Size"',
    act: (v) => v.getByRole("button", { name: "L", exact: true }).click(),
    shows: pressed,
    seen: ["L"],
    kernel: { index: 2 },
  },
  {
    model: "SelectModel",
    make: '_options_labels=["a", "b", "c", "d"], index=0, rows=3, description="Pick"',
    act: (v) =>
      v
        .locator("select")
        .selectOption({ label: "c" })
        .then(() => {}),
    shows: (v) => v.locator("select").evaluate((s: HTMLSelectElement) => [s.size, s.selectedOptions[0].textContent]),
    seen: [3, "c"],
    kernel: { index: 2 },
  },
  {
    model: "RadioButtonsModel",
    make: '_options_labels=["x", "y", "z"], index=0, description="Axis"',
    act: (v) => v.getByLabel("y", { exact: true }).check(),
    shows: (v) => v.getByRole("radio").evaluateAll((rs) => rs.map((r) => (r as HTMLInputElement).checked)),
    seen: [false, true, false],
    kernel: { index: 1 },
  },
  {
    model: "SelectionSliderModel",
    make: '_options_labels=["low", "mid", "high"], index=0, description="Level"',
    act: (v, page) => arrows(v, page, "ArrowRight", 1),
    shows: readout,
    seen: "mid",
    kernel: { index: 1 },
  },
  {
    model: "ButtonModel",
    make: 'w.Widget("ButtonModel", description="Count clicks")\nv.click_handlers.append(lambda widget, content: clicks.append(content))',
    act: async (v) => {
      await v.getByRole("button", { name: "Count clicks" }).click();
      await v.getByRole("button", { name: "Count clicks" }).click();
    },
    shows: (v) => v.getByRole("button").textContent(),
    seen: "Count clicks",
    kernel: { clicks: [{ event: "click" }, { event: "click" }] },
  },
  {
    model: "PlayModel",
    // A minute between frames: the buttons are what is looked at here, before the first frame moves it.
    make: 'value=0, min=0, max=3, step=1, interval=60000, description="Frames"',
    act: async (v) => {
      await v.getByRole("button", { name: "Step forward" }).click();
      await v.getByRole("button", { name: "Step forward" }).click();
      await v.getByRole("button", { name: "Play" }).click();
    },
    shows: async (v) => [await readout(v), await v.getByRole("button", { name: "Pause" }).count()],
    seen: ["2", 1],
    kernel: { value: 2, playing: true },
  },
  {
    model: "IntProgressModel",
    make: 'value=25, min=0, max=50, description="Done"',
    act: async () => {},
    shows: (v) =>
      v
        .getByRole("progressbar")
        .evaluate((bar) => [
          bar.getAttribute("aria-valuenow"),
          Math.round((100 * (bar.firstElementChild as HTMLElement).offsetWidth) / (bar as HTMLElement).offsetWidth),
        ]),
    seen: ["50", 50],
    kernel: { value: 25 },
    fromKernel: { set: "value=50", seen: ["100", 100] },
  },
  {
    model: "ValidModel",
    make: 'value=False, readout="Too short", description="Name"',
    act: async () => {},
    shows: (v) => v.textContent(),
    seen: "✗NameToo short",
    kernel: { value: false },
    fromKernel: { set: "value=True", seen: "✓Name" },
  },
  {
    model: "TextareaModel",
    make: 'value="", description="Notes"',
    act: (v) => v.locator("textarea").fill("two\nlines"),
    shows: (v) => v.locator("textarea").evaluate((t: HTMLTextAreaElement) => [t.rows, t.value]),
    seen: [4, "two\nlines"],
    kernel: { value: "two\nlines" },
  },
  {
    model: "ComboboxModel",
    make: 'value="", _options_labels=["apple", "banana"], description="Fruit"',
    act: (v) => v.locator("input").fill("banana"),
    shows: (v) => v.locator("datalist option").evaluateAll((os) => os.map((o) => (o as HTMLOptionElement).value)),
    seen: ["apple", "banana"],
    kernel: { value: "banana" },
  },
  {
    model: "ColorPickerModel",
    make: 'value="#ff0000", description="Colour"',
    act: (v) => v.locator('input[type="color"]').fill("#00ff00"),
    shows: readout,
    seen: "#00ff00",
    kernel: { value: "#00ff00" },
  },
  {
    model: "DatePickerModel",
    make: 'value={"year": 2024, "month": 0, "date": 15}, description="Day"',
    act: (v) => v.locator('input[type="date"]').fill("2024-03-09"),
    shows: (v) => v.locator('input[type="date"]').inputValue(),
    seen: "2024-03-09",
    kernel: { value: { year: 2024, month: 2, date: 9 } },
  },
  {
    model: "AccordionModel",
    make: 'w.box(w.Widget("LabelModel", value="first body"), w.Widget("LabelModel", value="second body"), name="AccordionModel", titles=["First", "Second"], selected_index=None)',
    act: (v) => v.getByRole("button", { name: "Second" }).click(),
    shows: (v) => v.locator('[data-widget="LabelModel"]').allTextContents(),
    seen: ["second body"],
    kernel: { selected_index: 1 },
  },
  {
    model: "HBoxModel",
    make: 'w.box(w.Widget("LabelModel", value="left"), w.Widget("LabelModel", value="right"))',
    act: async () => {},
    shows: childEdges,
    seen: { row: true, column: false },
    kernel: {},
  },
  {
    model: "VBoxModel",
    make: 'w.box(w.Widget("LabelModel", value="top"), w.Widget("LabelModel", value="bottom"), name="VBoxModel")',
    act: async () => {},
    shows: childEdges,
    seen: { row: false, column: true },
    kernel: {},
  },
  {
    model: "LabelModel",
    make: 'value="<b>as text</b>", description="Note"',
    act: async () => {},
    shows: (v) =>
      v.evaluate((el) => [el.querySelector("label")?.textContent, el.textContent, el.querySelectorAll("b").length]),
    seen: ["Note", "Note<b>as text</b>", 0],
    kernel: {},
    fromKernel: {
      set: 'value="changed by the kernel", description=""',
      seen: ["", "changed by the kernel", 0],
    },
  },
  {
    model: "HTMLMathModel",
    make: `value='<i id="it">math</i><a href="javascript:alert(1)">link</a><iframe src="about:blank"></iframe>'`,
    act: async () => {},
    shows: async (v) => [
      await v.locator("#it").textContent(),
      await v.locator("iframe, [href^='javascript']").count(),
      await v.getByText("link").count(),
    ],
    seen: ["math", 0, 1],
    kernel: {},
  },
  // Typed key by key after a click, as a user types: letters the notebook binds in command mode stay in the field.
  {
    model: "TextModel",
    make: 'value="", description="Typed"',
    act: async (v, page) => {
      await v.locator("input").click();
      await page.keyboard.type("a bad day");
    },
    shows: fieldText,
    seen: "a bad day",
    kernel: { value: "a bad day" },
  },
  {
    model: "FloatTextModel",
    make: 'value=1.5, description="Offset"',
    act: (v, page) => typeNumber(v, page, "-2.25"),
    shows: fieldText,
    seen: "-2.25",
    kernel: { value: -2.25 },
  },
  // Bounded: a number typed inside the bounds is taken as typed, even when its first digits are not.
  {
    model: "BoundedFloatTextModel",
    make: 'value=5, min=2, max=50, step=0.5, description="Inside"',
    act: (v, page) => typeNumber(v, page, "12.5"),
    shows: fieldText,
    seen: "12.5",
    kernel: { value: 12.5 },
  },
  {
    model: "BoundedFloatTextModel",
    make: 'value=0.5, min=0, max=1, description="Above"',
    act: (v, page) => typeNumber(v, page, "7.5"),
    shows: fieldText,
    seen: "1",
    kernel: { value: 1 },
  },
  {
    model: "BoundedFloatTextModel",
    make: 'value=0.5, min=0, max=1, description="Below"',
    act: (v, page) => typeNumber(v, page, "-3"),
    shows: fieldText,
    seen: "0",
    kernel: { value: 0 },
  },
  {
    model: "AudioModel",
    make: 'format="wav", value=Path("tone.wav").read_bytes(), loop=True',
    act: async () => {},
    shows: mediaShown,
    seen: {
      src: "data:audio/wav;base64," + TONE.toString("base64"),
      controls: true,
      autoplay: false,
      loop: true,
      visible: true,
      readable: true,
      ms: 250,
    },
    kernel: {},
  },
  {
    model: "VideoModel",
    make: 'format="webm", value=Path("clip.webm").read_bytes(), width=160',
    act: async () => {},
    shows: mediaShown,
    seen: (m: Media) => ({
      src: "data:video/webm;base64," + m.clip.toString("base64"),
      controls: true,
      autoplay: false,
      loop: false,
      visible: true,
      readable: true,
      frame: [64, 48],
      box: [160, 120],
    }),
    kernel: {},
  },
  {
    model: "GridBoxModel",
    make: `w.box(${labels("a", "b", "c")}, name="GridBoxModel", layout={"grid_template_columns": "100px 200px"})`,
    act: async () => {},
    shows: gridPlaces,
    seen: [
      { x: 0, width: 100, row: 0 },
      { x: 108, width: 200, row: 0 },
      { x: 0, width: 100, row: 1 },
    ],
    kernel: {},
  },
  // The layout as the kernel's widget library sends it: a reference to a layout model.
  {
    model: "GridBoxModel",
    make: `w.box(${labels("a", "b", "c", "d")}, name="GridBoxModel", layout=w.Widget("LayoutModel", module="@jupyter-widgets/base", grid_template_columns="150px 50px 150px").ref)`,
    act: async () => {},
    shows: gridPlaces,
    seen: [
      { x: 0, width: 150, row: 0 },
      { x: 158, width: 50, row: 0 },
      { x: 216, width: 150, row: 0 },
      { x: 0, width: 150, row: 1 },
    ],
    kernel: {},
  },
  {
    model: "GridBoxModel",
    make: `w.box(${labels("a", "b", "c")}, name="GridBoxModel")`,
    act: async () => {},
    shows: (v) =>
      gridPlaces(v).then((places) => ({
        rows: places.map((p) => p.row),
        wide: places.every((p) => p.width >= 120 && p.width === places[0].width),
      })),
    seen: { rows: [0, 0, 0], wide: true },
    kernel: {},
  },
  // Disabled: the user's drag, typing and clicks change nothing and reach no kernel, until the kernel enables them.
  {
    model: "IntSliderModel",
    make: 'value=30, min=0, max=100, disabled=True, description="Locked slider"',
    act: dragAcross,
    shows: async (v) => [await readout(v), await v.locator("input").isDisabled()],
    seen: ["30", true],
    kernel: { value: 30, sent: [] },
    fromKernel: { set: "disabled=False", seen: ["30", false] },
  },
  {
    model: "TextModel",
    make: 'value="fixed", disabled=True, description="Locked text"',
    act: async (v, page) => {
      // Typing goes where the focus is: nothing else may hold it when the click tries to take it.
      await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
      await v.locator("input").click({ force: true });
      await page.keyboard.insertText("typed");
    },
    shows: async (v) => [await v.locator("input").inputValue(), await v.locator("input").isDisabled()],
    seen: ["fixed", true],
    kernel: { value: "fixed", sent: [] },
    fromKernel: { set: "disabled=False", seen: ["fixed", false] },
  },
  {
    model: "ButtonModel",
    make: 'disabled=True, description="Locked button"',
    act: async (v) => {
      await v.getByRole("button").click({ force: true });
      await v.getByRole("button").click({ force: true });
    },
    shows: (v) => v.getByRole("button").isDisabled(),
    seen: true,
    kernel: { sent: [] },
    fromKernel: { set: "disabled=False", seen: false },
  },
];

/** The cell that makes case `c`: `v` is its widget, kept in `cases` for the read-back. */
function caseSource(c: Case): string {
  const made = c.make.startsWith("w.") ? c.make : `w.Widget(${JSON.stringify(c.model)}, ${c.make})`;
  return `v = ${made}\ncases.append(v)\nv`;
}

test(
  "every widget view shows its state, takes the user's change and the kernel holds it; the kernel's own changes show",
  async () => {
    const KEYS = ["value", "index", "selected_index", "playing"];
    const s = await start({
      dialogs: ({ workspace }) => [workspace],
      files: {
        "views.ipynb": notebookText([
          {
            cell_type: "code",
            source: `${WIDGET_SETUP}\nimport json\nfrom pathlib import Path\ncases, clicks = [], []`,
          },
          ...CASES.map((c) => ({ cell_type: "code" as const, source: caseSource(c) })),
          {
            cell_type: "code",
            source: [
              "for c in cases:",
              `    held = {k: c.state.get(k) for k in ${JSON.stringify(KEYS)}}`,
              '    held["sent"] = [data for model_id, data in w.received if model_id == c.model_id]',
              // Media values are bytes: their size is enough here.
              "    print(json.dumps(held, default=len))",
              "print(json.dumps(clicks))",
              'print("end")',
            ].join("\n"),
          },
          {
            cell_type: "code",
            source: CASES.flatMap((c, n) => (c.fromKernel ? [`cases[${n}].update(${c.fromKernel.set})`] : [])).join(
              "\n",
            ),
          },
        ]),
      },
    });
    const { page } = s;
    const media: Media = { tone: TONE, clip: await webmClip(s.browser, 64, 48) };
    writeFileSync(join(s.workspace, "tone.wav"), media.tone);
    writeFileSync(join(s.workspace, "clip.webm"), media.clip);
    await openFolder(s);
    await page.getByRole("treeitem", { name: "views.ipynb" }).click();
    await page.getByTestId("notebook-view").waitFor();
    await pickKernel(page);
    for (let i = 0; i <= CASES.length; i++) await runCell(page, i);

    for (const [n, c] of CASES.entries()) {
      const view = widget(page, n + 1, c.model).first();
      await view.waitFor();
      await c.act(view, page);
      await expect
        .poll(() => c.shows(view), { message: c.model })
        .toEqual(typeof c.seen === "function" ? c.seen(media) : c.seen);
    }

    const last = CASES.length + 1;
    await runCell(page, last);
    const lines = (await printed(page, last, /end\n$/)).split("\n");
    const clicks = JSON.parse(lines[CASES.length]);
    for (const [n, c] of CASES.entries()) {
      const held = { ...JSON.parse(lines[n]), clicks };
      for (const [key, value] of Object.entries(c.kernel)) expect(held[key], `${c.model} ${key}`).toEqual(value);
    }

    await runCell(page, last + 1);
    for (const [n, c] of CASES.entries()) {
      if (c.fromKernel)
        await expect
          .poll(() => c.shows(widget(page, n + 1, c.model).first()), { message: c.model })
          .toEqual(c.fromKernel.seen);
    }
    expect(s.pageErrors).toEqual([]);
  },
  SCENARIO_MS,
);
