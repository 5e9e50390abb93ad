/** The one text shown or logged for a failure, whatever shape it arrived in. */

/**
 * The text of a failure: an Error's message, a text as it is, a command error record's details,
 * another object's message, else the value as JSON (or its text form when it has none).
 */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === "string") return error;
  if (error && typeof error === "object") {
    const e = error as { details?: unknown; message?: unknown };
    if (typeof e.details === "string") return e.details;
    if (typeof e.message === "string") return e.message;
  }
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    // A cycle or a big integer: the text form still says something, and a failure's text never fails.
    return String(error);
  }
}
