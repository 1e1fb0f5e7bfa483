// The page's icons: small inline SVGs drawn with the current text colour.
import type { ReactNode, SVGProps } from "react";

export function Svg({ children, ...props }: SVGProps<SVGSVGElement> & { children: ReactNode }) {
  return (
    <svg viewBox="0 0 16 16" width="1em" height="1em" fill="none" stroke="currentColor" strokeWidth={1.5}
      strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" focusable="false" {...props}>
      {children}
    </svg>
  );
}

export const Icon = {
  Search: () => <Svg><circle cx="7" cy="7" r="4.5" /><path d="m10.5 10.5 3 3" /></Svg>,
  Jump: () => <Svg><path d="M3 8h9M9 4.5 12.5 8 9 11.5" /></Svg>,
  Star: ({ filled = true }: { filled?: boolean }) => (
    <Svg fill={filled ? "currentColor" : "none"}><path d="m8 2 1.8 3.8 4.2.5-3.1 2.9.8 4.1L8 11.3l-3.7 2 .8-4.1L2 6.3l4.2-.5z" /></Svg>
  ),
  Pin: () => <Svg><path d="M6 2.5h4M7 2.5v4L4.5 9h7L9 6.5v-4M8 9v4.5" /></Svg>,
  Chevron: () => <Svg><path d="m6 4 4 4-4 4" /></Svg>,
  Back: () => <Svg><path d="m10 4-4 4 4 4" /></Svg>,
  Session: () => <Svg><rect x="2.5" y="3" width="11" height="10" rx="2" /><path d="M5 6.5h6M5 9.5h4" /></Svg>,
  // The turning is on a box of its own around the drawing: Chromium turns an
  // HTML box's transform on the compositor, with no style or layout work on
  // the page's thread per frame, but every frame of an animated SVG element
  // costs the page a style recalculation (the page shows these all day).
  Spinner: () => <span className="spin"><Svg><path d="M8 2a6 6 0 1 1-6 6" /></Svg></span>,
  Warning: () => <Svg><path d="M8 2.5 14 13H2z" /><path d="M8 6.5v3M8 11.2v.1" /></Svg>,
  Artifact: () => <Svg><path d="M4 2.5h5l3 3V13a.5.5 0 0 1-.5.5h-7.5A.5.5 0 0 1 3.5 13V3a.5.5 0 0 1 .5-.5z" /><path d="M9 2.5v3h3" /></Svg>,
  Boards: () => <Svg><rect x="2" y="2.5" width="12" height="11" rx="1.5" /><path d="M5 10l2-3 2 2 2-3" /></Svg>,
  Comments: () => <Svg><path d="M2.5 3.5h11v7h-6l-3 2.5v-2.5h-2z" /></Svg>,
  Events: () => <Svg><circle cx="8" cy="8" r="5.5" /><path d="M8 5v3l2 1.5" /></Svg>,
  Options: () => <Svg><path d="M2.5 4.5h11M4.5 8h7M6.5 11.5h3" /></Svg>,
  Account: () => <Svg><circle cx="8" cy="6" r="2.5" /><path d="M3 13.5c.8-2.3 2.7-3.5 5-3.5s4.2 1.2 5 3.5" /></Svg>,
  Check: () => <Svg><path d="m3.5 8.5 3 3 6-7" /></Svg>,
  Dot: () => <Svg><circle cx="8" cy="8" r="3" fill="currentColor" stroke="none" /></Svg>,
  Message: () => <Svg><path d="M2.5 3.5h11v8h-11z" /><path d="m2.5 4 5.5 4 5.5-4" /></Svg>,
  User: () => <Svg><circle cx="8" cy="5.5" r="2.5" /><path d="M3.5 13.5c.5-2.5 2.3-4 4.5-4s4 1.5 4.5 4" /></Svg>,
  Claude: () => <Svg><path d="M8 2v12M2 8h12M3.8 3.8l8.4 8.4M12.2 3.8l-8.4 8.4" /></Svg>,
  Layout: () => <Svg><rect x="2" y="3" width="12" height="10" rx="1.5" /><path d="M7 3v10" /></Svg>,
  Action: () => <Svg><path d="M9 2 4 9h4l-1 5 5-7H8z" /></Svg>,
  Plus: () => <Svg><path d="M8 3v10M3 8h10" /></Svg>,
};
