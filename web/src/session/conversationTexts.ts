// The texts of the conversation, exactly as users see them.
export const CONVERSATION_TEXTS = {
  readFailed: (error: string) => `Could not read the conversation: ${error}`,
  empty: "No messages yet",
  emptyText: "Once this session has a turn, its messages show up here.",
  loadEarlier: "Load earlier",
  loading: "Loading…",
  toNewest: "Scroll to the newest message",
  you: "You",
  claude: "Claude",
  image: "Image",
  toolCalls: (n: number) => (n === 1 ? "1 tool call" : `${n} tool calls`),
  chapter: (title: string) => `Chapter: ${title}`,
  sessionStart: "Session start",
  notFound: "Not found",
  chapters: "Chapters",
} as const;
