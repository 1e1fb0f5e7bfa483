// The folded and unfolded event cards of a scope, kept in this browser and
// followed across windows.
import { useCallback, useEffect, useState } from "react";
import { eventCardFoldsKey, readJson, writeJson } from "../lib/storage";

export function useFolds(scope: string | null) {
  const key = eventCardFoldsKey(scope);
  const isFolds = (v: unknown): v is Record<string, boolean> => v !== null && typeof v === "object" && !Array.isArray(v);
  const [folds, setFolds] = useState<Record<string, boolean>>(() => readJson(localStorage, key, isFolds, {}));
  useEffect(() => {
    setFolds(readJson(localStorage, key, isFolds, {}));
    const onStorage = (e: StorageEvent) => {
      if (e.key === key) setFolds(readJson(localStorage, key, isFolds, {}));
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, [key]);
  const save = useCallback(
    (next: Record<string, boolean>) => {
      setFolds(next);
      writeJson(localStorage, key, next);
    },
    [key],
  );
  return [folds, save] as const;
}
