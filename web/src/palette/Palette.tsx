// The command palette: one search over everything the page knows, plus the
// prose of all messages through the server's search.
import * as Dialog from "@radix-ui/react-dialog";
import { Command } from "cmdk";
import { useEffect, useMemo, useRef, useState } from "react";
import type { Layout, SessionsPayload } from "../contract/records";
import { api } from "../api/client";
import { useFavorite, useMessageHits } from "../api/queries";
import type { useAddress } from "../app/useAddress";
import { openPopup } from "../app/windows";
import { artifactId, claudeArtifactLink, claudeSessionLink, markdownLink, newSessionLink, sessionLink } from "../lib/links";
import { keyHint } from "../lib/keys";
import { cutBefore } from "../lib/snippet";
import { matchesWords, searchWords } from "../lib/text";
import { copy, openExternal, openInBrowser } from "../ui/actions";
import { Icon } from "../ui/icons";
import { StatusIcon } from "../ui/StatusIcon";
import { readingPercent } from "../sidebar/ListHeader";
import { artifactList, type DisplayOptions } from "../sidebar/lists";
import { LISTS, T } from "../sidebar/texts";
import {
  NO_FILTERS, STATUS_FILTERS, TYPES, buildItems, cycleType, folderChoices, listOf, matchingItems, moreKey, moreLine,
  resultGroups, rowKeys, selectedRow, typeCounts, type ActionSpec, type Chosen, type Filters, type Item, type PaletteType,
  type StatusFilter,
} from "./model";
import { P } from "./texts";
import "./palette.css";

interface Props {
  open: boolean;
  initialText: string;
  onClose: () => void;
  address: ReturnType<typeof useAddress>;
  payload: SessionsPayload | undefined;
  layouts: readonly Layout[];
  shownLayoutId: string | null;
  options: DisplayOptions;
  onOptions: (o: DisplayOptions) => void;
  onFilterList: (text: string) => void;
}

interface ItemAction {
  label: string;
  run: () => void;
}

function useDebounced<T>(value: T, ms: number): T {
  const [v, setV] = useState(value);
  useEffect(() => {
    const t = setTimeout(() => setV(value), ms);
    return () => clearTimeout(t);
  }, [value, ms]);
  return v;
}

export function Palette(props: Props) {
  const { open, onClose } = props;
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        {open && <PaletteBody {...props} />}
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function PaletteBody({ initialText, onClose, address, payload, layouts, shownLayoutId, options, onOptions, onFilterList }: Props) {
  const { scope } = address;
  const [text, setText] = useState(initialText);
  const [type, setType] = useState<PaletteType>("all");
  const [filtersOpen, setFiltersOpen] = useState(false);
  const [filters, setFilters] = useState<Filters>(NO_FILTERS);
  const [chosen, setChosen] = useState<Chosen>({ key: "", list: "" });
  const [actionsOf, setActionsOf] = useState<{ item: Item; text: string } | null>(null);
  const [revision] = useState(() => Date.now());
  const input = useRef<HTMLInputElement>(null);
  const setFavorite = useFavorite(scope);

  const debounced = useDebounced(text, 200);
  const hits = useMessageHits(debounced, scope, revision, payload !== undefined);

  const actions = useMemo<ActionSpec[]>(() => {
    const list: ActionSpec[] = [{ id: "new-session", title: P.newSession, detail: P.inClaudeDesktop }];
    for (const e of payload?.environments ?? []) {
      if (e.folder) list.push({ id: "new-session", title: P.newSession, detail: P.inEnvironment(e.name), arg: e.folder });
    }
    for (const l of LISTS) list.push({ id: "go", title: P.goTo(l.label), arg: l.tab });
    list.push({ id: "boards", title: P.openBoards, detail: P.boardsDetail });
    list.push({ id: "comments", title: P.openComments }, { id: "events", title: P.openEvents });
    list.push({ id: "archived", title: options.showArchived ? P.hideArchived : P.showArchived });
    if (scope !== null) list.push({ id: "follow", title: P.followAccount });
    for (const s of payload?.scopes ?? []) {
      const text = `${s.accountId}/${s.orgId}`;
      if (text !== scope) list.push({ id: "switch", title: P.switchAccount, detail: T.account(s.accountId, s.orgId), arg: text });
    }
    return list;
  }, [payload, options.showArchived, scope]);

  const items = useMemo(() => {
    if (payload === undefined) return [];
    const listed = new Set(artifactList(payload, { ...options, timeWindow: "all" }, [], Date.now()).groups.flatMap((g) => g.artifacts.map((a) => a.url)));
    return buildItems({
      payload,
      layouts,
      shownLayoutId,
      hits: hits.data && text.trim().length >= 3 ? hits.data.hits : [],
      actions,
      showArchived: options.showArchived,
      artifactListed: (a) => listed.has(a.url),
    });
  }, [payload, layouts, shownLayoutId, hits.data, text, actions, options]);

  const groups = useMemo(() => resultGroups(items, text, type, filters), [items, text, type, filters]);
  const counts = useMemo(() => (text.trim() ? typeCounts(items, text, filters) : null), [items, text, filters]);
  const folders = useMemo(() => (filtersOpen ? folderChoices(matchingItems(items, text, NO_FILTERS)) : []), [filtersOpen, items, text]);

  const run = (a: ActionSpec) => {
    switch (a.id) {
      case "new-session":
        openExternal(newSessionLink(a.arg));
        break;
      case "go":
        address.switchList(a.arg as (typeof LISTS)[number]["tab"]);
        break;
      case "boards":
      case "comments":
      case "events":
        openPopup(a.id, scope);
        break;
      case "archived":
        onOptions({ ...options, showArchived: !options.showArchived });
        break;
      case "follow":
        address.switchScope(null);
        break;
      case "switch":
        address.switchScope(a.arg ?? null);
        break;
    }
  };

  const pick = (item: Item) => {
    onClose();
    switch (item.type) {
      case "sessions":
        address.openSession(item.session.id);
        break;
      case "messages":
        address.openSession(item.hit.sessionId, { message: item.hit.messageId });
        break;
      case "artifacts":
        address.openArtifact(item.artifact.url);
        break;
      case "boards":
        address.navigate(`/boards/${item.board.id}${scope ? `?scope=${encodeURIComponent(scope)}` : ""}`);
        break;
      case "layouts":
        void api.useLayout(item.layout.id, scope).catch(() => undefined);
        address.navigate(item.layout.shown ?? "/");
        break;
      case "comments": {
        const t = item.comment.target;
        if (t.kind === "session") address.openSession(t.id);
        else address.openArtifact(t.url);
        break;
      }
      case "actions":
        run(item.action);
        break;
    }
  };

  const itemActions = (item: Item): ItemAction[] => {
    const open = { label: item.type === "actions" ? P.run : P.open, run: () => pick(item) };
    if (item.type === "sessions") {
      const s = item.session;
      return [
        open,
        { label: T.openInClaude, run: () => openExternal(claudeSessionLink(s.id)) },
        { label: s.favorite ? T.removeFavorite : T.addFavorite, run: () => void setFavorite(s.id, !s.favorite) },
        { label: T.copyLink, run: () => void copy(sessionLink(s.id), "Link") },
        { label: T.copyId, run: () => void copy(s.id, "ID") },
        { label: T.copyTitle, run: () => void copy(s.title, "Title") },
        { label: T.copyMarkdown, run: () => void copy(markdownLink(s.title, sessionLink(s.id)), "Markdown link") },
      ];
    }
    if (item.type === "artifacts") {
      const a = item.artifact;
      return [
        open,
        { label: T.openInClaude, run: () => openExternal(claudeArtifactLink(a.url)) },
        { label: T.openInBrowser, run: () => openInBrowser(a.url) },
        { label: T.copyLink, run: () => void copy(a.url, "Link") },
        { label: T.copyTitle, run: () => void copy(a.title, "Title") },
        { label: T.copyMarkdown, run: () => void copy(markdownLink(a.title, a.url), "Markdown link") },
      ];
    }
    return [open];
  };

  const actionWords = searchWords(text);
  const shownActions = actionsOf === null ? [] : itemActions(actionsOf.item).filter((a) => matchesWords(actionWords, a.label));
  // Whenever the list has rows one is selected, the first after any change
  // of type, text, filters or view, so that Enter always has a row to open.
  const list = listOf(actionsOf === null ? "results" : `actions:${actionsOf.item.key}`, type, text, filters);
  const keys = actionsOf === null ? rowKeys(groups) : shownActions.map((a) => actionKey(a.label));
  const selected = selectedRow(keys, chosen, list);
  const selectedItem = () => groups.flatMap((g) => g.items).find((i) => i.key === selected);
  const backFromActions = () => {
    if (actionsOf === null) return;
    setText(actionsOf.text);
    setActionsOf(null);
  };

  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "Tab" && actionsOf === null) {
      e.preventDefault();
      setType((t) => cycleType(t, e.shiftKey));
    } else if (e.key === "/" && text === "" && actionsOf === null) {
      e.preventDefault();
      setFiltersOpen((o) => !o);
      if (filtersOpen) setFilters(NO_FILTERS);
    } else if (e.key === "Enter" && e.altKey && actionsOf === null) {
      e.preventDefault();
      const item = selectedItem();
      if (item) {
        setActionsOf({ item, text });
        setText("");
      }
    } else if (e.key === "Enter" && (e.metaKey || e.ctrlKey) && actionsOf === null) {
      e.preventDefault();
      onFilterList(text);
    } else if (e.key === "Backspace" && text === "" && actionsOf !== null) {
      e.preventDefault();
      backFromActions();
    }
  };

  const reading = payload?.transcriptReading;
  const hitsShown = groups.some((g) => g.items.some((i) => i.type === "messages"));

  return (
    <Dialog.Content
      className="palette"
      onEscapeKeyDown={(e) => {
        if (actionsOf !== null) {
          e.preventDefault();
          backFromActions();
        }
      }}
      onOpenAutoFocus={(e) => {
        e.preventDefault();
        input.current?.focus();
      }}
    >
      <Dialog.Title className="sr-only">{P.title}</Dialog.Title>
      <Dialog.Description className="sr-only">{P.description}</Dialog.Description>
      <Command shouldFilter={false} loop value={selected} onValueChange={(key) => setChosen({ key, list })} onKeyDown={onKeyDown} label={P.title}>
        <div className="palette-input">
          <Icon.Search />
          <Command.Input
            ref={input}
            value={text}
            onValueChange={setText}
            placeholder={actionsOf ? P.actionsFor(actionsOf.item.title) : P.placeholder}
          />
        </div>
        {actionsOf === null && (
          <div className="palette-types" role="group" aria-label="Types">
            {TYPES.map((t) => (
              <button key={t.value} type="button" tabIndex={-1} className="chip" aria-pressed={type === t.value} onClick={() => setType(t.value)}>
                {t.label}
                {counts && <span className="chip-count">{counts.get(t.value) ?? 0}</span>}
              </button>
            ))}
          </div>
        )}
        {filtersOpen && actionsOf === null && (
          <div className="palette-filters">
            <div role="group" aria-label={P.status} className="filter-row">
              <span className="filter-label">{P.status}</span>
              {STATUS_FILTERS.map((f) => (
                <button key={f.value} type="button" tabIndex={-1} className="chip" aria-pressed={filters.status.has(f.value)}
                  onClick={() => setFilters(toggle(filters, "status", f.value))}>{f.label}</button>
              ))}
            </div>
            <div role="group" aria-label={P.folder} className="filter-row">
              <span className="filter-label">{P.folder}</span>
              {folders.map((f) => (
                <button key={f} type="button" tabIndex={-1} className="chip" aria-pressed={filters.folders.has(f)}
                  onClick={() => setFilters(toggle(filters, "folders", f))}>{f}</button>
              ))}
            </div>
          </div>
        )}
        <Command.List className="palette-list">
          {actionsOf !== null
            ? shownActions.map((a) => (
                <Command.Item key={a.label} value={actionKey(a.label)} onSelect={() => { a.run(); onClose(); }} className="palette-item">
                  <Icon.Action />
                  <span className="palette-item-title">{a.label}</span>
                </Command.Item>
              ))
            : groups.map((g) => (
                <Command.Group key={g.heading} heading={g.heading}>
                  {g.items.map((item) => (
                    <Command.Item key={item.key} value={item.key} onSelect={() => pick(item)} className="palette-item">
                      <PaletteItem item={item} />
                    </Command.Item>
                  ))}
                  {g.more > 0 && (
                    <Command.Item value={moreKey(g.type)} onSelect={() => setType(g.type)} className="palette-item palette-more">
                      {moreLine(g.more, g.type)}
                    </Command.Item>
                  )}
                </Command.Group>
              ))}
        </Command.List>
        {reading && hitsShown && actionsOf === null && (
          <p className="palette-note">{P.missing(readingPercent(reading) === null ? "…" : `${readingPercent(reading)}%`)}</p>
        )}
        <footer className="palette-footer">
          {(actionsOf ? P.actionHints : P.hints(keyHint(["alt"], "↵"), keyHint(["mod"], "↵"))).map(([label, key]) => (
            <span key={label} className="hint"><kbd>{key}</kbd> {label}</span>
          ))}
        </footer>
      </Command>
    </Dialog.Content>
  );
}

const actionKey = (label: string) => `action:${label}`;

function toggle<K extends keyof Filters>(f: Filters, key: K, value: K extends "status" ? StatusFilter : string): Filters {
  const next = new Set(f[key] as ReadonlySet<string>);
  if (next.has(value)) next.delete(value);
  else next.add(value);
  return { ...f, [key]: next };
}

function PaletteItem({ item }: { item: Item }) {
  switch (item.type) {
    case "sessions":
      return (<><StatusIcon session={item.session} /><span className="palette-item-title">{item.title}</span><span className="palette-item-detail">{item.session.folder}</span></>);
    case "messages": {
      const s = item.hit.snippet;
      return (
        <>
          <span role="img" aria-label={item.hit.role === "user" ? P.youSaid : P.claudeSaid}>{item.hit.role === "user" ? <Icon.User /> : <Icon.Claude />}</span>
          <span className="palette-item-title snippet">{cutBefore(s.before)}<mark>{s.match}</mark>{s.after}</span>
          <span className="palette-item-detail">{item.title}</span>
        </>
      );
    }
    case "artifacts":
      return (<><Icon.Artifact /><span className="palette-item-title">{item.title}</span><span className="palette-item-detail">{artifactId(item.artifact.url)}</span></>);
    case "boards":
      return (<><Icon.Boards /><span className="palette-item-title">{item.title}</span></>);
    case "layouts":
      return (<><Icon.Layout /><span className="palette-item-title">{item.title}</span>{item.detail && <span className="palette-item-detail">{item.detail}</span>}</>);
    case "comments":
      return (<><Icon.Comments /><span className="palette-item-title">{item.title}</span><span className="palette-item-detail">{item.detail}</span></>);
    case "actions":
      return (<><Icon.Action /><span className="palette-item-title">{item.title}</span>{item.detail && <span className="palette-item-detail">{item.detail}</span>}</>);
  }
}
