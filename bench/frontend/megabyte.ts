/** About 1 MB of Markdown in sections holding every common kind of block. */
export function megabyteOfMarkdown(): string {
  const section = (i: number) =>
    [
      `## Section ${i}`,
      "",
      `Some **bold** and *italic* text with \`code\`, a [link](https://example.com/${i}) and $x_${i}^2$.`,
      "",
      "- one item",
      "- two items",
      "  - nested",
      "",
      "> [!NOTE]",
      "> An alert.",
      "",
      "| a | b |",
      "| --- | --- |",
      `| ${i} | ${i * 2} |`,
      "",
      "```python",
      `print(${i})`,
      "```",
      "",
    ].join("\n");
  let out = "";
  for (let i = 0; out.length < 1 << 20; i++) out += section(i) + "\n";
  return out;
}
