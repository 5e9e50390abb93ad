/** The window's title: the product name, after the open folder's name while a folder is open. */
import { useEffect } from "react";

export const PRODUCT_NAME = "Zarvo";

export function windowTitle(folderName: string | null): string {
  return folderName ? `${folderName} — ${PRODUCT_NAME}` : PRODUCT_NAME;
}

/** Keeps the page title, which the window host shows in the title bar, in step with the open folder. */
export function useWindowTitle(folderName: string | null): void {
  useEffect(() => {
    document.title = windowTitle(folderName);
  }, [folderName]);
}
