// Markdown from transcripts and comments: no raw HTML, links only to the web,
// mail and Claude, opened in a new tab; diagram blocks drawn by the diagram
// renderer, loaded only when a diagram is shown.
import { lazy, memo, Suspense, type ComponentProps } from "react";
import ReactMarkdown from "react-markdown";
import remarkGfm from "remark-gfm";
import { safeHref } from "../lib/links";

const Diagram = lazy(() => import("./Diagram"));

/** Keeps a link only when its scheme is allowed; anything else is dropped. */
function urlTransform(url: string): string {
  return safeHref(url) ?? "";
}

const components: ComponentProps<typeof ReactMarkdown>["components"] = {
  a: ({ href, children }) =>
    href ? (
      <a href={href} target="_blank" rel="noopener noreferrer">
        {children}
      </a>
    ) : (
      <span>{children}</span>
    ),
  // Images in text could be fetched from anywhere; their alternative text is shown instead.
  img: ({ alt }) => <span>{alt}</span>,
  code: ({ className, children }) => {
    const language = /language-(\S+)/u.exec(className ?? "")?.[1];
    if (language === "mermaid") {
      const source = String(children).replace(/\n$/u, "");
      return (
        <Suspense fallback={<pre>{source}</pre>}>
          <Diagram source={source} />
        </Suspense>
      );
    }
    return <code className={className}>{children}</code>;
  },
};

const remarkPlugins = [remarkGfm];

/** Parsing is the dear part of a message, so a text is parsed again only when
 * it changes, not when the row around it redraws (its relative time, say). */
export const Markdown = memo(function Markdown({ text }: { text: string }) {
  return (
    <div className="markdown">
      <ReactMarkdown remarkPlugins={remarkPlugins} skipHtml urlTransform={urlTransform} components={components}>
        {text}
      </ReactMarkdown>
    </div>
  );
});
