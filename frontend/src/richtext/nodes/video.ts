/**
 * `embeddedVideo`: a video player frame of 640 × 360 pixels in privacy-enhanced mode with reduced
 * branding, made from a pasted video frame or address. Markdown has no form for it: it is written
 * as the HTML frame, which keeps its address in the file.
 */
import { Node } from "@tiptap/core";

const VIDEO_ID =
  /^(?:https?:)?\/\/(?:www\.|m\.)?(?:youtube(?:-nocookie)?\.com\/(?:embed\/|watch\?(?:.*&)?v=|shorts\/)|youtu\.be\/)([A-Za-z0-9_-]{6,})/;

/** The privacy-enhanced player address of a video address; null when it names no video. */
export function embedAddress(src: string): string | null {
  const id = VIDEO_ID.exec(src.trim())?.[1];
  return id ? `https://www.youtube-nocookie.com/embed/${id}?modestbranding=1&rel=0` : null;
}

export const VIDEO_WIDTH = 640;
export const VIDEO_HEIGHT = 360;

export const EmbeddedVideo = Node.create({
  name: "embeddedVideo",
  group: "block",
  atom: true,
  draggable: true,
  addAttributes: () => ({ src: { default: "" } }),
  parseHTML: () => [
    {
      tag: "iframe[src]",
      getAttrs: (el) => {
        const src = embedAddress((el as HTMLElement).getAttribute("src") ?? "");
        return src ? { src } : false;
      },
    },
  ],
  renderHTML: ({ node }) => [
    "div",
    { "data-embedded-video": "" },
    [
      "iframe",
      {
        src: embedAddress(String(node.attrs.src)) ?? "",
        width: VIDEO_WIDTH,
        height: VIDEO_HEIGHT,
        allowfullscreen: "true",
        referrerpolicy: "strict-origin-when-cross-origin",
        sandbox: "allow-scripts allow-same-origin allow-presentation",
      },
    ],
  ],
});
