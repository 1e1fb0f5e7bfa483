// Copying and opening, with the toasts the user sees.
import { toast } from "sonner";

/** Copies a text; toasts "{what} copied" or "Could not copy". */
export async function copy(text: string, what: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
    toast.success(`${what} copied`);
  } catch {
    toast.error("Could not copy");
  }
}

/** Hands a claude: link to the system, which opens Claude Desktop. */
export function openExternal(link: string): void {
  window.location.assign(link);
}

/** Opens a web address in a new tab with no access back to this page. */
export function openInBrowser(url: string): void {
  window.open(url, "_blank", "noopener,noreferrer");
}
