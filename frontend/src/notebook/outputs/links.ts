/** Where a link clicked in an output goes. */
import { createContext } from "react";
import { openAddress } from "../../services/openAddress";

/**
 * Opens a link's target for the outputs drawn inside: through the opener, unless a notebook around
 * them finds its own files, as its Markdown cells do.
 */
export const OutputLinks = createContext<(href: string) => void>(openAddress);
