/** Text with its highlighted runs marked, as both search views draw matches. */
import type { TextPiece } from "./textRanges";

export function Highlighted({ pieces }: { pieces: TextPiece[] }) {
  return pieces.map((p, k) =>
    p.hit ? (
      <mark key={k} className="bg-yellow-200 text-inherit dark:bg-yellow-700">
        {p.text}
      </mark>
    ) : (
      p.text
    ),
  );
}
