/** The version the About group shows; the core's configuration carries the same text. */
export const APP_VERSION = "0.1.1";
