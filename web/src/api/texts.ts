// Texts of the foundation's toasts and failures, exactly as users see them.
export const TEXTS = {
  favoriteFailed: "Could not save the favorite",
  seenFailed: "Could not mark as seen",
  hooksFailed: "Could not change Claude Code’s settings",
  hooksOn: "Claude Code hooks are on",
  hooksOnDescription:
    "New sessions show whether they are running or waiting for you. Sessions already open join after Claude Desktop restarts.",
  hooksOff: "Claude Code hooks are off",
  layoutsChangeFailed: (error: string) => `Could not change the layouts: ${error}`,
  readFailed: (error: string) => `Could not read sessions: ${error}`,
  sessionGone: "This session is no longer listed.",
  artifactGone: "This artifact is no longer listed.",
  itemGone: "An item that is no longer listed",
  nothingHere: "Nothing is at this address",
  linkOld: "The link may be old or wrong.",
  updateTitle: (version: string) => `Velquin ${version} is installed`,
  updateDescription: "Restart to use it. Closing the window applies it too.",
  restart: "Restart",
  later: "Later",
} as const;
