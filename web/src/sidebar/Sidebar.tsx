// The main window's sidebar: account, views, list search, the four lists.
import type { UseQueryResult } from "@tanstack/react-query";
import { useDeferredValue, useEffect, useMemo, useRef, useState } from "react";
import type { SessionsPayload } from "../contract/records";
import { useFavorite } from "../api/queries";
import { TEXTS } from "../api/texts";
import type { useAddress } from "../app/useAddress";
import { href, sessionPath } from "../lib/address";
import { newSessionLink } from "../lib/links";
import { HOOKS_NOTICE_DISMISSED, readBoolean } from "../lib/storage";
import { searchWords } from "../lib/text";
import { openExternal } from "../ui/actions";
import { Icon } from "../ui/icons";
import { useNow } from "../ui/useNow";
import { AccountMenu } from "./AccountMenu";
import { ArtifactList } from "./ArtifactList";
import { GroupSection } from "./GroupSection";
import { HooksNotice } from "./HooksNotice";
import { ListHeader } from "./ListHeader";
import { ListSearch } from "./ListSearch";
import { ListTabs } from "./ListTabs";
import {
  artifactList, groupKey, isExpanded, rowKey, selectionPath, sessionList, type DisplayOptions,
} from "./lists";
import { LayoutList } from "../layouts/LayoutList";
import { SessionMenu } from "./SessionMenu";
import { SessionRow, type RowContext } from "./SessionRow";
import { LISTS, T } from "./texts";
import { ViewButtons } from "./ViewButtons";

interface Props {
  address: ReturnType<typeof useAddress>;
  payload: UseQueryResult<SessionsPayload>;
  options: DisplayOptions;
  onOptions: (o: DisplayOptions) => void;
  search: string;
  onSearch: (text: string) => void;
  onOpenPalette: (text: string) => void;
}

/** Follows a storage flag, also when another page changes it. */
function useStoredFlag(key: string): [boolean, () => void] {
  const [value, setValue] = useState(() => readBoolean(localStorage, key));
  useEffect(() => {
    const onStorage = (e: StorageEvent) => {
      if (e.key === key || e.key === null) setValue(readBoolean(localStorage, key));
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [key]);
  return [value, () => setValue(readBoolean(localStorage, key))];
}

export function Sidebar({ address, payload, options, onOptions, search, onSearch, onOpenPalette }: Props) {
  const { route, query, scope } = address;
  const data = payload.data;
  const now = useNow();
  const tab = query.tab;
  const list = LISTS.find((l) => l.tab === tab)!;
  // Typing and the display options' own check marks stay immediate; the
  // list follows as soon as the page is free, drawn in slices that let the
  // page answer meanwhile.
  const deferredSearch = useDeferredValue(search);
  const words = useMemo(() => searchWords(deferredSearch), [deferredSearch]);
  const listOptions = useDeferredValue(options);
  const setFavorite = useFavorite(scope);
  // The rows' actions reach the page as it is when the user acts (rows that
  // would draw the same are not drawn again, and keep their first actions).
  const live = useRef({ openSession: address.openSession, setFavorite });
  useEffect(() => {
    live.current = { openSession: address.openSession, setFavorite };
  });
  const [noticeDismissed, refreshNotice] = useStoredFlag(HOOKS_NOTICE_DISMISSED);

  const selected = route.kind === "session" ? route.id : route.kind === "artifact" ? route.id : null;
  const [choices, setChoices] = useState<Map<string, boolean>>(new Map());
  useEffect(() => setChoices(new Map()), [selected]);

  const sessions = useMemo(
    () => (data && tab !== "artifacts" ? sessionList({ payload: data, tab, options: listOptions, words, now }) : null),
    [data, tab, listOptions, words, now],
  );
  const artifacts = useMemo(
    () => (data && tab === "artifacts" ? artifactList(data, listOptions, words, now) : null),
    [data, tab, listOptions, words, now],
  );
  const path = useMemo(
    () => selectionPath(sessions?.groups ?? [], route.kind === "session" ? route.id : null),
    [sessions, route],
  );
  const expansion = { choices, filtering: sessions?.filtering ?? words.length > 0, path };
  const choose = (key: string, open: boolean) => setChoices((c) => new Map(c).set(key, open));

  const count = sessions ? sessions.listed : artifacts ? artifacts.listed : null;
  const empty = (sessions && sessions.groups.length === 0) || (artifacts && artifacts.groups.length === 0);
  const showNotice =
    data !== undefined && (tab === "needs-you" || tab === "running") && data.claudeCodeHooks === "off" && !noticeDismissed;

  // Built only when what it shows changes, so a keystroke in the search
  // field does not render every row again.
  const sessionsById = useMemo(() => new Map((data?.sessions ?? []).map((x) => [x.id, x])), [data]);
  const listBody = useMemo(
    () => (
      <SessionMenu sessions={sessionsById} onFavorite={(id, on) => void setFavorite(id, on)}>
      <div className="list-body">
        {payload.isPending ? (
          <ul className="rows" aria-busy="true" aria-label="Loading">
            {Array.from({ length: 8 }, (_, i) => (
              <li key={i} className="row placeholder"><span /></li>
            ))}
          </ul>
        ) : payload.isError && !data ? (
          <p className="list-error" role="alert">{TEXTS.readFailed(payload.error.message)}</p>
        ) : (
          <>
            {showNotice && <HooksNotice scope={scope} onDismiss={refreshNotice} />}
            {sessions?.groups.map((g) => {
              const ctx: RowContext = {
                groupId: g.id,
                selected: route.kind === "session" ? route.id : null,
                now,
                expanded: (id) => isExpanded(rowKey(g.id, id), expansion),
                onToggle: (id, open) => choose(rowKey(g.id, id), open),
                onOpen: (id) => live.current.openSession(id),
                hrefOf: (id) => href(sessionPath(id), scope, { tab }),
                onFavorite: (id, on) => void live.current.setFavorite(id, on),
              };
              const open = isExpanded(groupKey(g.id), expansion);
              return (
                <GroupSection
                  key={g.id}
                  name={g.name}
                  count={g.count}
                  open={open}
                  onToggle={() => choose(groupKey(g.id), !open)}
                  extra={
                    g.newSessionFolder !== undefined && (
                      <button type="button" className="icon-button small" aria-label={T.newSessionIn(g.name)} title={T.newSessionIn(g.name)}
                        onClick={() => openExternal(newSessionLink(g.newSessionFolder))}>
                        <Icon.Plus />
                      </button>
                    )
                  }
                >
                  <ul role="list" className="rows">
                    {g.nodes.map((n) => (
                      <SessionRow key={n.session.id} node={n} depth={0} ctx={ctx} />
                    ))}
                  </ul>
                </GroupSection>
              );
            })}
            {artifacts && data && (
              <ArtifactList
                groups={artifacts.groups}
                sessions={sessionsById}
                selected={route.kind === "artifact" ? route.id : null}
                scope={scope}
                now={now}
                onOpen={address.openArtifact}
                onOpenSession={(id) => address.openSession(id)}
                groupOpen={(id) => isExpanded(groupKey(id), expansion)}
                onGroupToggle={(id, open) => choose(groupKey(id), open)}
              />
            )}
            {empty && (
              <div className="list-empty">
                <p>{T.noMatching(`${list.noun}s`)}</p>
                {deferredSearch.trim() !== "" && (
                  <button type="button" className="button" onClick={() => onOpenPalette(deferredSearch)}>
                    {T.searchEverywhere(deferredSearch)}
                  </button>
                )}
              </div>
            )}
          </>
        )}
      </div>
      </SessionMenu>
    ),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [sessionsById, payload.isPending, payload.isError, payload.error, data, sessions, artifacts, choices, path, now, showNotice, empty, deferredSearch, scope, tab, route],
  );

  return (
    <aside className="sidebar" aria-label="Sidebar">
      <div className="sidebar-top">
        <AccountMenu payload={data} scope={scope} onScope={address.switchScope} />
        <ViewButtons payload={data} scope={scope} />
      </div>
      <ListSearch value={search} onChange={onSearch} onJump={() => onOpenPalette("")} />
      <ListTabs payload={data} tab={tab} onTab={address.switchList} />
      <ListHeader
        label={list.label}
        noun={list.noun}
        count={count}
        reading={data?.transcriptReading}
        artifacts={tab === "artifacts"}
        options={options}
        onOptions={onOptions}
      />
      {listBody}
      <LayoutList address={address} payload={data} payloadFailed={payload.isError && !data} />
    </aside>
  );
}

