// The account menu: which account's sessions are listed, and the hooks switch.
import * as Menu from "@radix-ui/react-dropdown-menu";
import type { SessionsPayload } from "../contract/records";
import { useHooksSwitch, useHooksSwitching } from "../api/queries";
import { Icon } from "../ui/icons";
import { T } from "./texts";

interface Props {
  payload: SessionsPayload | undefined;
  scope: string | null;
  onScope: (scope: string | null) => void;
}

export function AccountMenu({ payload, scope, onScope }: Props) {
  const hooks = useHooksSwitch(scope);
  const switching = useHooksSwitching();
  const label =
    payload === undefined
      ? T.beforePayload
      : scope === null
        ? T.followingAccount
        : T.account(payload.scope.accountId, payload.scope.orgId);
  const unreadable = payload?.claudeCodeHooks === "unreadable";
  return (
    <Menu.Root>
      <Menu.Trigger className="account-button">
        <Icon.Account />
        <span className="account-label">{label}</span>
        <Icon.Chevron />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="menu" align="start" sideOffset={4}>
          <Menu.Label className="menu-label">{T.accountGroup}</Menu.Label>
          <Menu.RadioGroup aria-label={T.accountGroup} value={scope ?? ""} onValueChange={(v) => onScope(v === "" ? null : v)}>
            <Menu.RadioItem className="menu-item" value="">
              <Menu.ItemIndicator className="menu-indicator"><Icon.Check /></Menu.ItemIndicator>
              {T.followClaude}
            </Menu.RadioItem>
            {payload?.scopes.map((s) => (
              <Menu.RadioItem key={`${s.accountId}/${s.orgId}`} className="menu-item" value={`${s.accountId}/${s.orgId}`}>
                <Menu.ItemIndicator className="menu-indicator"><Icon.Check /></Menu.ItemIndicator>
                <span className="menu-item-text">{T.account(s.accountId, s.orgId)}</span>
                {s.current && <span className="badge">{T.openInClaudeBadge}</span>}
                <span className="menu-item-detail">{T.sessions(s.sessions)}</span>
              </Menu.RadioItem>
            ))}
          </Menu.RadioGroup>
          <Menu.Separator className="menu-separator" />
          <Menu.CheckboxItem
            className="menu-item menu-item-two-lines"
            checked={payload?.claudeCodeHooks === "on"}
            disabled={payload === undefined || unreadable || switching}
            onCheckedChange={(on) => hooks.mutate(on)}
          >
            <Menu.ItemIndicator className="menu-indicator"><Icon.Check /></Menu.ItemIndicator>
            <span className="menu-item-text">{T.hooks}</span>
            <span className="menu-item-line">{unreadable ? T.hooksUnreadable : T.hooksLine}</span>
          </Menu.CheckboxItem>
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
