/**
 * The question asked when a save finds its file changed by another program under unsaved edits:
 * keep mine (write over theirs), take theirs (drop the edits and show the file), or cancel (write
 * nothing and keep the edits). The question is the document's state; this only shows it.
 */
import { useSelector } from "@xstate/react";
import { AlertDialog } from "radix-ui";
import { useWorkspace } from "../workspace/runtimePart";
import { workspaceOperations } from "../workspace/operations";
import { useFocusReturn } from "../services/focusReturn";
import { focusRedrawnView } from "../services/redrawnFocus";

export function ConflictDialog() {
  const workspace = useWorkspace();
  const ops = workspaceOperations(workspace);
  const entry = useSelector(workspace, (s) => {
    const path = s.context.order.find((p) => s.context.entries[p]?.conflict);
    return path === undefined ? null : s.context.entries[path];
  });
  // The question comes from a save, mostly pressed in the editor: cancelled or kept, typing goes on there.
  // Their version taken, the editor is drawn anew, and the keys go to the new one (redrawnFocus): at
  // once when the question was gone first, here when the old editor left the page under it.
  const back = useFocusReturn(focusRedrawnView);
  return (
    <AlertDialog.Root
      open={entry !== null}
      onOpenChange={(open) => !open && entry && ops.answerConflict(entry.path, "cancel")}
    >
      <AlertDialog.Portal>
        <AlertDialog.Overlay className="fixed inset-0 bg-black/30" />
        <AlertDialog.Content
          onOpenAutoFocus={back.onOpenAutoFocus}
          onCloseAutoFocus={back.onCloseAutoFocus}
          className="fixed top-1/3 left-1/2 w-[28rem] -translate-x-1/2 rounded-lg border bg-white p-4 dark:bg-neutral-900"
        >
          <AlertDialog.Title className="font-semibold">File changed on disk</AlertDialog.Title>
          <AlertDialog.Description className="mt-2 text-sm opacity-80">
            {entry?.name} was changed by another program after it was opened here. Keep your version and write it over
            theirs, or take the version on disk and drop your unsaved changes?
          </AlertDialog.Description>
          <div className="mt-4 flex justify-end gap-2">
            <AlertDialog.Cancel className="rounded border px-3 py-1 text-sm">Cancel</AlertDialog.Cancel>
            {/* Plain buttons: the dialog closes when the document leaves the question, answered once. */}
            <button
              className="rounded border px-3 py-1 text-sm"
              onClick={() => entry && ops.answerConflict(entry.path, "theirs")}
            >
              Take theirs
            </button>
            <button
              className="rounded bg-red-600 px-3 py-1 text-sm text-white"
              onClick={() => entry && ops.answerConflict(entry.path, "keep")}
            >
              Keep mine
            </button>
          </div>
        </AlertDialog.Content>
      </AlertDialog.Portal>
    </AlertDialog.Root>
  );
}
