/** The status bar's update button and its popover: the offer, the download's progress, a failure. */
import { Popover } from "radix-ui";
import { Download, Loader2, TriangleAlert } from "lucide-react";
import { useStoreSelector } from "../services/useStoreSelector";
import { formatSize, percentage, updateStore, type UpdateState } from "./updateState";
import { pageUpdates } from "./pageUpdates";

function ButtonFace({ state }: { state: UpdateState }) {
  const percent = percentage(state);
  switch (state.status) {
    case "available":
      return (
        <>
          <Download className="size-3.5" /> Update
        </>
      );
    case "downloading":
    case "installing":
      return (
        <>
          <Loader2 className="size-3.5 animate-spin" />{" "}
          {state.status === "downloading" && percent !== null ? `${percent}%` : "Updating…"}
        </>
      );
    default:
      return (
        <>
          <TriangleAlert className="size-3.5 text-amber-500" /> Update failed
        </>
      );
  }
}

function Progress({ state }: { state: UpdateState }) {
  const percent = percentage(state);
  const width = state.status === "installing" ? 100 : (percent ?? 10);
  return (
    <>
      <div className="font-medium">{state.status === "installing" ? "Installing update…" : "Downloading update…"}</div>
      <div
        role="progressbar"
        aria-valuenow={width}
        className="mt-2 h-1.5 overflow-hidden rounded bg-black/10 dark:bg-white/10"
      >
        <div className="h-full bg-blue-600" style={{ width: `${width}%` }} />
      </div>
      <div data-testid="update-progress" className="mt-2 opacity-70">
        {state.status === "installing"
          ? "The app will restart momentarily."
          : state.total === null
            ? formatSize(state.downloaded)
            : `${formatSize(state.downloaded)} of ${formatSize(state.total)}`}
      </div>
    </>
  );
}

export function UpdateButton() {
  const state = useStoreSelector(updateStore, (s) => s.context);
  if (state.status === "idle") return null;
  const buttons = (left: string, right: string) => (
    <div className="mt-3 flex justify-end gap-2">
      <button className="rounded border px-2 py-1" onClick={() => pageUpdates.later()}>
        {left}
      </button>
      <button className="rounded bg-blue-600 px-2 py-1 text-white" onClick={() => void pageUpdates.updateNow()}>
        {right}
      </button>
    </div>
  );
  return (
    <Popover.Root>
      <Popover.Trigger
        aria-label="Application update"
        title="Application update"
        disabled={state.status === "installing"}
        className="flex items-center gap-1"
      >
        <ButtonFace state={state} />
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          side="top"
          sideOffset={6}
          className="z-50 w-72 rounded border bg-white p-3 text-xs shadow dark:bg-neutral-900"
        >
          {state.status === "available" && (
            <>
              <div className="font-medium">Update available</div>
              <div className="mt-1 opacity-70">Version {state.version}</div>
              {state.notes && <div className="mt-2 max-h-40 overflow-y-auto whitespace-pre-wrap">{state.notes}</div>}
              {buttons("Later", "Update now")}
            </>
          )}
          {(state.status === "downloading" || state.status === "installing") && <Progress state={state} />}
          {state.status === "error" && (
            <>
              <div className="font-medium">Update failed</div>
              <div data-testid="update-error" className="mt-1 max-h-32 overflow-y-auto break-words opacity-80">
                {state.error}
              </div>
              {buttons("Dismiss", "Try again")}
            </>
          )}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
