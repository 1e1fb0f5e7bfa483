// Opening the item a row of the events window belongs to.
import { openItem } from "./items";
import { rowArrival } from "./model";
import type { Row } from "./record";

/** Where a row opens: a request at its start and prompt, others at their time. */
export function openRow(row: Row, scope: string | null) {
  const { key, arrival } = rowArrival(row);
  void openItem(key, scope, arrival);
}
