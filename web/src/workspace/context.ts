// What the tabs of the workspace need from the main window: the payload, the
// scope and navigation. Tab contents are rendered by the docking component,
// so they read these through a context rather than props.
import { createContext, useContext } from "react";
import type { SessionsPayload } from "../contract/records";

export interface WorkspaceContext {
  payload: SessionsPayload | undefined;
  scope: string | null;
  /** The address of the page, path and query. */
  address: string;
  navigate: (href: string) => void;
  /** Opens an item through the layouts (sidebar rules). */
  open: (href: string) => void;
  closeTab: (path: string) => void;
}

export const WorkspaceCtx = createContext<WorkspaceContext | null>(null);

export function useWorkspace(): WorkspaceContext {
  const ctx = useContext(WorkspaceCtx);
  if (ctx === null) throw new Error("outside the workspace");
  return ctx;
}
