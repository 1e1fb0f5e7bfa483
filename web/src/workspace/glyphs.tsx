// Icons of the workspace and its panes, drawn like the page's own icons.
import { Svg } from "../ui/icons";

export const Glyph = {
  Close: () => <Svg><path d="m4.5 4.5 7 7M11.5 4.5l-7 7" /></Svg>,
  Maximize: () => <Svg><path d="M3 6V3h3M13 6V3h-3M3 10v3h3M13 10v3h-3" /></Svg>,
  Restore: () => <Svg><path d="M6 3v3H3M10 3v3h3M6 13v-3H3M10 13v-3h3" /></Svg>,
  Float: () => <Svg><rect x="2.5" y="5" width="8.5" height="8" rx="1" /><path d="M5.5 5V2.5h8v8H11" /></Svg>,
  Copy: () => <Svg><rect x="5" y="5" width="8.5" height="8.5" rx="1.5" /><path d="M3 10.5V3.5A1 1 0 0 1 4 2.5h6.5" /></Svg>,
  Fork: () => <Svg><circle cx="4.5" cy="3.5" r="1.5" /><circle cx="11.5" cy="3.5" r="1.5" /><circle cx="8" cy="12.5" r="1.5" /><path d="M4.5 5v1.5c0 1.5 1 2.5 3.5 2.5s3.5-1 3.5-2.5V5M8 9v2" /></Svg>,
  Pin: ({ filled = false }: { filled?: boolean }) => <Svg fill={filled ? "currentColor" : "none"}><path d="M6 2.5h4M7 2.5v4L4.5 9h7L9 6.5v-4M8 9v4.5" /></Svg>,
  Speaker: () => <Svg><path d="M2.5 6v4h2.5l3.5 3V3L5 6z" /><path d="M11 5.5a3.5 3.5 0 0 1 0 5M12.8 3.8a6 6 0 0 1 0 8.4" /></Svg>,
  Stop: () => <Svg><rect x="4" y="4" width="8" height="8" rx="1" fill="currentColor" stroke="none" /></Svg>,
  ArrowDown: () => <Svg><path d="M8 3v10M3.5 8.5 8 13l4.5-4.5" /></Svg>,
  Paperclip: () => <Svg><path d="M12.5 7.5 7.7 12.3a3 3 0 0 1-4.2-4.2l5.1-5.1a2 2 0 0 1 2.8 2.8L6.3 10.9a1 1 0 0 1-1.4-1.4l4.6-4.6" /></Svg>,
  Image: () => <Svg><rect x="2.5" y="3" width="11" height="10" rx="1.5" /><circle cx="6" cy="6.5" r="1" /><path d="m3 12 3.5-3.5 2.5 2.5 1.5-1.5L13 12" /></Svg>,
  Tool: () => <Svg><path d="M10 2.5a3 3 0 0 0-2.8 4L2.8 11a1.2 1.2 0 0 0 1.7 1.7L9 8.3a3 3 0 0 0 4-2.8l-1.8 1-1.8-1.8z" /></Svg>,
  More: () => <Svg><circle cx="4" cy="8" r=".6" fill="currentColor" /><circle cx="8" cy="8" r=".6" fill="currentColor" /><circle cx="12" cy="8" r=".6" fill="currentColor" /></Svg>,
  Check: () => <Svg><path d="m3.5 8.5 3 3 6-7" /></Svg>,
  Reopen: () => <Svg><path d="M3 8a5 5 0 1 0 1.5-3.5M3 2.5v2.5h2.5" /></Svg>,
  Pencil: () => <Svg><path d="m10.5 3 2.5 2.5L6 12.5H3.5V10z" /></Svg>,
  Send: () => <Svg><path d="M2.5 8 13.5 3l-4 11-2-4.5z" /><path d="m7.5 9.5 6-6.5" /></Svg>,
  Chapters: () => <Svg><path d="M3 4h10M3 8h10M3 12h6" /></Svg>,
  Views: () => <Svg><rect x="2.5" y="3" width="11" height="10" rx="1.5" /><path d="M10 3v10" /></Svg>,
  Outputs: () => <Svg><path d="M4 2.5h5l3 3V13a.5.5 0 0 1-.5.5h-7.5A.5.5 0 0 1 3.5 13V3a.5.5 0 0 1 .5-.5z" /><path d="M6 9.5h4M8 7.5v4" /></Svg>,
  External: () => <Svg><path d="M9 2.5h4.5V7M13.5 2.5 7.5 8.5M11.5 9.5v3.5h-9v-9H6" /></Svg>,
  Caret: () => <Svg><path d="m4.5 6.5 3.5 3.5 3.5-3.5" /></Svg>,
  Layouts: () => <Svg><rect x="2" y="3" width="12" height="10" rx="1.5" /><path d="M7 3v10M7 8h7" /></Svg>,
};
