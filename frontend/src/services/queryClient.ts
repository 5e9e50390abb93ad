/** The one query cache of the run and the policy every query follows. */
import { errorText } from "../errorText";
import { QueryClient } from "@tanstack/react-query";

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        // Three more attempts, after 1, 2 and 4 seconds.
        retry: 3,
        retryDelay: (attempt) => 1000 * 2 ** attempt,
        refetchOnMount: true,
        refetchOnWindowFocus: true,
        refetchOnReconnect: true,
        gcTime: 5 * 60 * 1000,
      },
    },
  });
}

/** A command answer {"status":"error"} turned into an Error with the record's details or the text. */
export function commandError(error: unknown): Error {
  return new Error(errorText(error));
}

/** The ok data of a command answer, or a thrown Error for its error value. */
export function unwrap<T>(result: { status: "ok"; data: T } | { status: "error"; error: unknown }): T {
  if (result.status === "ok") return result.data;
  throw commandError(result.error);
}
