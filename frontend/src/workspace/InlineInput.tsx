import { useState } from "react";
import { Folder } from "lucide-react";
import { FileIcon } from "./fileIcons";

/** The inline name input of a creation or a rename; its icon follows the name typed so far. */
export function InlineInput(props: {
  indent: number;
  initial: string;
  placeholder?: string;
  kind?: "file" | "folder";
  onCommit: (value: string) => void;
  onCancel: () => void;
}) {
  const { indent, initial, placeholder, kind, onCommit, onCancel } = props;
  const [typed, setTyped] = useState(initial);
  return (
    <span className="flex min-w-0 flex-1 items-center gap-1" style={{ marginLeft: indent }}>
      {kind === "folder" && <Folder className="size-4" />}
      {kind === "file" && <FileIcon name={typed.trim() || "file"} />}
      <input
        autoFocus
        defaultValue={initial}
        placeholder={placeholder}
        className="min-w-0 flex-1 rounded border px-1 text-xs"
        onChange={(e) => setTyped(e.currentTarget.value)}
        onFocus={(e) => {
          const dot = initial.lastIndexOf(".");
          e.currentTarget.setSelectionRange(0, dot > 0 ? dot : initial.length);
        }}
        onKeyDown={(e) => {
          // The tree's own keys (type-ahead, arrows) stay out of the input.
          e.stopPropagation();
          if (e.key === "Enter") onCommit(e.currentTarget.value);
          if (e.key === "Escape") onCancel();
        }}
        onBlur={(e) => onCommit(e.currentTarget.value)}
      />
    </span>
  );
}

/** The row of a new file or folder's name, at the indent of the folder's entries at `level`. */
export function CreationRow(props: {
  level: number;
  kind: "file" | "folder";
  onCommit: (value: string) => void;
  onCancel: () => void;
}) {
  const { level, kind, onCommit, onCancel } = props;
  return (
    <div className="flex items-center gap-1 py-0.5">
      <InlineInput
        indent={level * 8 + 4}
        initial=""
        placeholder={kind === "file" ? "File name" : "Folder name"}
        kind={kind}
        onCommit={onCommit}
        onCancel={onCancel}
      />
    </div>
  );
}
