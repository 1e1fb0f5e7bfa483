// The layouts list at the foot of the sidebar: the shown layout and the
// others with what they hold, the Shelf, the row menu and renaming, and the
// Control-Tab switcher.
import * as ContextMenu from "@radix-ui/react-context-menu";
import { useEffect, useMemo, useRef, useState } from "react";
import type { Layout, SessionsPayload } from "../contract/records";
import { scopeText, useLayouts } from "../api/queries";
import type { useAddress } from "../app/useAddress";
import { keyHint } from "../lib/keys";
import { LAYOUTS_OPEN, LAYOUTS_SHELF_OPEN, readBoolean, writeJson } from "../lib/storage";
import { codePointLength } from "../lib/text";
import { fullDate, relativeTime } from "../lib/time";
import { Icon } from "../ui/icons";
import { useNow } from "../ui/useNow";
import { Glyph } from "../workspace/glyphs";
import { LayoutIcon } from "./LayoutIcon";
import { LayoutSwitcher, switchKeyLabel } from "./LayoutSwitcher";
import { frozen, order, recentLayouts, summarize, switcherOrder, type Ordered, type Summary } from "./list";
import { normalize, folderColour } from "./model";
import { useShownMap } from "./shown";
import { useLayoutActions } from "./useLayoutActions";

const LIST_TEXTS = {
  title: "Layouts",
  readFailed: (error: string) => `Could not load the layouts: ${error}`,
  hint: (key: string) => `Switch layouts: hold ${keyHint(["ctrl"])} and press ${key}, ${keyHint(["shift"])} to go back`,
  newLayout: "New layout",
  shelf: "Shelf",
  rename: "Rename",
  duplicate: "Duplicate",
  keepOut: "Keep out of Shelf",
  del: "Delete",
  renameTip: "Double-click to rename",
  nameField: "Layout name",
  count: (n: number, what: "waiting" | "running") =>
    `${n} ${n === 1 ? "session" : "sessions"} ${what === "waiting" ? "waiting for you" : "running"}`,
} as const;

function useStoredOpen(key: string): [boolean, (v: boolean) => void] {
  const [open, setOpen] = useState(() => readBoolean(localStorage, key));
  useEffect(() => {
    const on = (e: StorageEvent) => {
      if (e.key === key || e.key === null) setOpen(readBoolean(localStorage, key));
    };
    window.addEventListener("storage", on);
    return () => window.removeEventListener("storage", on);
  }, [key]);
  return [open, (v) => {
    writeJson(localStorage, key, v);
    setOpen(v);
  }];
}

interface ListProps {
  address: ReturnType<typeof useAddress>;
  payload: SessionsPayload | undefined;
  /** The sessions could not be read, so no scope and no layout is known. */
  payloadFailed: boolean;
}

export function LayoutList({ address, payload, payloadFailed }: ListProps) {
  const scopeKey = payload ? scopeText(payload) : null;
  const layoutsQuery = useLayouts(address.scope, scopeKey);
  if (scopeKey !== null && layoutsQuery.data && payload) {
    return <List address={address} payload={payload} scopeKey={scopeKey} layouts={layoutsQuery.data.layouts} />;
  }
  if (payloadFailed || layoutsQuery.isError) return <NoLayouts failure={layoutsQuery.error?.message ?? null} />;
  return null;
}

/** The footer when no layout can be read: its header stays where the user
 * looks for it, with nothing to list and no scope to add a layout to; a
 * failure of the layouts' own read is told in place (that of the sessions
 * is told above the list). */
function NoLayouts({ failure }: { failure: string | null }) {
  const [open, setOpen] = useStoredOpen(LAYOUTS_OPEN);
  return (
    <section className="layouts" aria-label={LIST_TEXTS.title}>
      <div className="layouts-header">
        <button type="button" className="group-toggle" aria-expanded={open} onClick={() => setOpen(!open)} title={LIST_TEXTS.hint(switchKeyLabel())}>
          <span className="group-arrow"><Icon.Chevron /></span>
          <span className="group-name">{LIST_TEXTS.title}</span>
          <span className="group-count">{open && failure === null ? 0 : ""}</span>
        </button>
        <button type="button" className="icon-button small" aria-label={LIST_TEXTS.newLayout} title={LIST_TEXTS.newLayout} disabled>
          <Icon.Plus />
        </button>
      </div>
      {open && failure !== null && <p className="list-error" role="alert">{LIST_TEXTS.readFailed(failure)}</p>}
    </section>
  );
}

function List({ address, payload, scopeKey, layouts }: { address: ReturnType<typeof useAddress>; payload: SessionsPayload; scopeKey: string; layouts: Layout[] }) {
  const now = useNow();
  const shownId = useShownMap().get(scopeKey) ?? null;
  const actions = useLayoutActions(address.scope, scopeKey, layouts);
  const [open, setOpen] = useStoredOpen(LAYOUTS_OPEN);
  const [shelfOpen, setShelfOpen] = useStoredOpen(LAYOUTS_SHELF_OPEN);
  const [editing, setEditing] = useState<string | null>(null);

  const sessions = useMemo(() => new Map(payload.sessions.map((s) => [s.id, s])), [payload.sessions]);
  const summaries = useMemo(
    () => new Map(layouts.map((l) => [l.id, summarize(l, normalize(l.model), sessions, payload.activity)])),
    [layouts, sessions, payload.activity],
  );
  const live = useMemo(() => order(layouts, summaries, shownId, now), [layouts, summaries, shownId, now]);

  // While the pointer or the focus is inside, the order stays as it was.
  const [frozenAt, setFrozenAt] = useState<Ordered | null>(null);
  const inside = useRef({ pointer: false, focus: false });
  const enter = (what: "pointer" | "focus") => {
    if (!inside.current.pointer && !inside.current.focus) setFrozenAt(live);
    inside.current[what] = true;
  };
  const leave = (what: "pointer" | "focus") => {
    inside.current[what] = false;
    if (!inside.current.pointer && !inside.current.focus) setFrozenAt(null);
  };
  const shown = frozenAt ? frozen(frozenAt, live) : live;

  const byId = new Map(layouts.map((l) => [l.id, l]));
  const waitingIds = new Set<string>();
  const runningIds = new Set<string>();
  for (const s of summaries.values()) {
    for (const x of s.sessions) {
      if (x.status === "waiting") waitingIds.add(x.id);
      if (x.status === "running") runningIds.add(x.id);
    }
  }
  const shownLayout = shownId !== null ? byId.get(shownId) : undefined;
  const listOrder = [...shown.active, ...shown.shelf];
  const key = switchKeyLabel();

  const rowOf = (id: string) => {
    const l = byId.get(id);
    if (!l) return null;
    return (
      <LayoutRow
        key={id}
        layout={l}
        summary={summaries.get(id)!}
        shown={id === shownId}
        only={layouts.length === 1}
        editing={editing === id}
        now={now}
        onSwitch={() => id !== shownId && actions.switchTo(l, shownId)}
        onEdit={(on) => setEditing(on ? id : null)}
        onRename={(name) => void actions.change(id, { name })}
        onDuplicate={() => void actions.duplicate(l).then((nid) => nid && setEditing(nid))}
        onKeepOut={(v) => void actions.change(id, { keepOutOfShelf: v })}
        onDelete={() => void actions.remove(l)}
      />
    );
  };

  return (
    <section
      className="layouts"
      aria-label={LIST_TEXTS.title}
      onPointerEnter={() => enter("pointer")}
      onPointerLeave={() => leave("pointer")}
      onFocus={() => enter("focus")}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) leave("focus");
      }}
    >
      <div className="layouts-header">
        <button type="button" className="group-toggle" aria-expanded={open} onClick={() => setOpen(!open)} title={LIST_TEXTS.hint(key)}>
          <span className="group-arrow"><Icon.Chevron /></span>
          <span className="group-name">{LIST_TEXTS.title}</span>
          <span className="layouts-pulse">
            {waitingIds.size > 0 && <span className="layout-count waiting" title={LIST_TEXTS.count(waitingIds.size, "waiting")}><Icon.Warning />{waitingIds.size}</span>}
            {runningIds.size > 0 && <span className="layout-count running" title={LIST_TEXTS.count(runningIds.size, "running")}><Icon.Spinner />{runningIds.size}</span>}
          </span>
          <span className="group-count">{open ? layouts.length : (shownLayout?.name ?? "")}</span>
        </button>
        <button type="button" className="icon-button small" aria-label={LIST_TEXTS.newLayout} title={LIST_TEXTS.newLayout}
          onClick={() =>
            void actions.create().then((id) => {
              if (id === null) return;
              // Its name opens for editing, so the list opens to show it.
              setOpen(true);
              setEditing(id);
            })
          }>
          <Icon.Plus />
        </button>
      </div>
      {open && (
        <ul className="rows" role="list">
          {shown.active.map(rowOf)}
          {shown.shelf.length > 0 && (
            <li>
              <button type="button" className="group-toggle" aria-expanded={shelfOpen} onClick={() => setShelfOpen(!shelfOpen)}>
                <span className="group-arrow"><Icon.Chevron /></span>
                <span className="group-name">{LIST_TEXTS.shelf}</span>
                <span className="group-count">{shown.shelf.length}</span>
              </button>
              {shelfOpen && <ul className="rows" role="list">{shown.shelf.map(rowOf)}</ul>}
            </li>
          )}
        </ul>
      )}
      <LayoutSwitcher
        order={switcherOrder(listOrder, shownId, recentLayouts(sessionStorage, scopeKey))}
        layouts={byId}
        summaries={summaries}
        shownId={shownId}
        onSwitch={(l) => actions.switchTo(l, shownId)}
      />
    </section>
  );
}

interface RowProps {
  layout: Layout;
  summary: Summary;
  shown: boolean;
  only: boolean;
  editing: boolean;
  now: number;
  onSwitch: () => void;
  onEdit: (on: boolean) => void;
  onRename: (name: string) => void;
  onDuplicate: () => void;
  onKeepOut: (v: boolean) => void;
  onDelete: () => void;
}

function LayoutRow({ layout, summary, shown, only, editing, now, onSwitch, onEdit, onRename, onDuplicate, onKeepOut, onDelete }: RowProps) {
  const model = useMemo(() => normalize(layout.model), [layout.model]);
  return (
    <li>
      <ContextMenu.Root>
        <ContextMenu.Trigger asChild>
          <div
            className={`layout-row${summary.unread ? " unread" : ""}`}
            // While renaming, the row holds a text field and is no button.
            role={editing ? undefined : "button"}
            tabIndex={editing ? undefined : 0}
            aria-current={shown || undefined}
            aria-label={editing ? undefined : layout.name}
            title={LIST_TEXTS.renameTip}
            onClick={() => !editing && onSwitch()}
            onDoubleClick={() => onEdit(true)}
            onKeyDown={(e) => {
              if (!editing && (e.key === "Enter" || e.key === " ") && e.target === e.currentTarget) {
                e.preventDefault();
                onSwitch();
              }
            }}
          >
            <LayoutIcon model={model} colour={folderColour(summary.folder)} />
            {editing ? (
              <NameField name={layout.name} onDone={(name) => {
                onEdit(false);
                if (name !== null) onRename(name);
              }} />
            ) : (
              <span className="row-title">{layout.name}</span>
            )}
            {summary.waiting > 0 && <span className="layout-count waiting" title={LIST_TEXTS.count(summary.waiting, "waiting")}><Icon.Warning />{summary.waiting}</span>}
            {summary.running > 0 && <span className="layout-count running" title={LIST_TEXTS.count(summary.running, "running")}><Icon.Spinner />{summary.running}</span>}
            <time className="row-time" dateTime={summary.activityAt} title={fullDate(summary.activityAt)}>{relativeTime(summary.activityAt, now)}</time>
          </div>
        </ContextMenu.Trigger>
        <ContextMenu.Portal>
          <ContextMenu.Content className="menu">
            <ContextMenu.Item className="menu-item" onSelect={() => onEdit(true)}>{LIST_TEXTS.rename}</ContextMenu.Item>
            <ContextMenu.Item className="menu-item" onSelect={onDuplicate}>{LIST_TEXTS.duplicate}</ContextMenu.Item>
            <ContextMenu.CheckboxItem className="menu-item" checked={layout.keepOutOfShelf} onCheckedChange={(v) => onKeepOut(v === true)}>
              <ContextMenu.ItemIndicator className="menu-indicator"><Glyph.Check /></ContextMenu.ItemIndicator>
              {LIST_TEXTS.keepOut}
            </ContextMenu.CheckboxItem>
            <ContextMenu.Separator className="menu-separator" />
            <ContextMenu.Item className="menu-item" disabled={only} onSelect={onDelete}>{LIST_TEXTS.del}</ContextMenu.Item>
          </ContextMenu.Content>
        </ContextMenu.Portal>
      </ContextMenu.Root>
    </li>
  );
}

/** Renames in place: Enter or leaving the field renames when the trimmed
 * text is non-empty and different; Escape cancels. */
function NameField({ name, onDone }: { name: string; onDone: (name: string | null) => void }) {
  const [text, setText] = useState(name);
  const done = useRef(false);
  const finish = (commit: boolean) => {
    if (done.current) return;
    done.current = true;
    const t = text.trim();
    onDone(commit && t !== "" && t !== name && codePointLength(t) <= 100 ? t : null);
  };
  return (
    <input
      className="layout-name-field"
      aria-label={LIST_TEXTS.nameField}
      value={text}
      maxLength={100}
      autoFocus
      onFocus={(e) => e.currentTarget.select()}
      onChange={(e) => setText(e.target.value)}
      onClick={(e) => e.stopPropagation()}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") finish(true);
        if (e.key === "Escape") finish(false);
      }}
      onBlur={() => finish(true)}
    />
  );
}
