/** Views of media widgets: an image, video or audio element of the widget's value. */
import type { ViewProps } from "./props";
import { dimension, mediaSource } from "./props";

export function MediaView({ state, kind, name }: ViewProps & { kind: "image" | "video" | "audio"; name: string }) {
  const src = mediaSource(kind, state) ?? undefined;
  const size = { width: dimension(state.width), height: dimension(state.height) };
  if (kind === "image") return <img data-widget={name} alt="" src={src} style={{ ...size, maxWidth: "100%" }} />;
  const playback = { controls: state.controls !== false, autoPlay: state.autoplay === true, loop: state.loop === true };
  if (kind === "video") return <video data-widget={name} src={src} style={size} {...playback} />;
  return <audio data-widget={name} src={src} {...playback} />;
}
